// The two roles of a run: the master (driver/master.cpp), which starts slaves on the
// hosts of "load" for every case, hands out seeds and merges their jobs, and the slave
// (driver/slave.cpp), which runs jobs for its master until it is killed; and the
// interrupt that ends a run early.
#pragma once

#include <csignal>

#include "transport/simulator.h"

// Set by the first Ctrl-C (or, on the master, SIGTERM or SIGHUP), with the signal that
// set it; the master reads it after each merged job, while it waits and at case end.
// A second signal of the same kind ends the process at once.
extern volatile std::sig_atomic_t StopRequested;
extern volatile std::sig_atomic_t StopSignal;
void SigintHandler(int signal);

// The master's whole run after start-up; returns the process status: 0, a fatal
// condition's, or 128 plus the number of the signal that cut the run short.
int RunMaster(Simulator& sim, int argc, char* argv[], double startTime);

// Whether the command line asks for the plot-only mode: a second argument whose integer
// value is not 0.
bool PlotOnlyRequested(int argc, char* argv[]);

// The plot-only mode: shows the results that an earlier run of the input left, case by
// case. It starts no slave and needs no PVM daemon (a slave is never started with the
// argument), and leaves every file of the run as it is (gnuplot adds the plots'
// PostScript copies); returns the process status.
int RunPlotOnly(Simulator& sim, int argc, char* argv[]);

// The slave's run: never returns (the master's kill, or its end, ends the process).
[[noreturn]] void RunSlave(Simulator& sim, int parent, int argc, char* argv[]);
