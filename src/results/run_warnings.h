// What the master warns of before the first job of a run (not in the plot-only mode):
// results of an earlier run that this one will not replace, and a restart damage file
// that every chunk of a split dose starts from again.
#pragma once

#include <string>
#include <vector>

struct SimulatorParameters;

// The files of the output directory, by name, that hold the case results (hidden case
// profiles, joined group profiles) of cases or groups beyond those of this run.
std::vector<std::string> ResultFilesBeyond(const std::string& directory,
                                           const std::string& histogramName, int cases, int groups);

// Prints the warnings on the error stream.
void WarnBeforeTheRun(const SimulatorParameters& parameters);
