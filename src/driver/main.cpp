// Program entry: the process that PVM reports without a parent task is the master,
// every other one a slave of it.

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <csignal>
#include <ctime>
#include <iostream>

#include "core/fatal.h"
#include "core/list.h"
#include "core/terminal.h"
#include "core/vector.h"
#include "driver/roles.h"

// The run object lives until the process ends and is never destroyed, so its lists
// stay reachable whichever way the process ends (a global the leak checker can see).
Simulator* RunObject = nullptr;

int main(int argc, char* argv[]) {
  NodeRelease::Arrange();
  Terminal::UseColoursOnTerminals();
  InitGlobalVectors();
  RunObject = new Simulator;
  Simulator& sim = *RunObject;
  const double startTime = static_cast<double>(std::time(nullptr));
  StopRequested = 0;
  std::signal(SIGINT, SigintHandler);

  // Only a master is ever given the plot-only argument: its slaves get the arguments of
  // a run, and the plot-only mode starts none.
  if (PlotOnlyRequested(argc, argv)) return RunPlotOnly(sim, argc, argv);
  // Without a daemon the parent query fails too: say so instead of waiting for ever
  // as a slave without a master.
  const int self = pvm_mytid();
  if (self < 0)
    Fatal(ExitStatus::NoSlaveStarted,
          "# Error: main, no PVM daemon can be reached (pvm_mytid returned " +
              std::to_string(self) + "); start pvmd first\n");
  const int parent = pvm_parent();
  if (parent == PvmNoParent) return RunMaster(sim, argc, argv, startTime);
  if (parent < 0)
    Fatal(ExitStatus::NoSlaveStarted,
          "# Error: main, the parent task cannot be asked (pvm_parent returned " +
              std::to_string(parent) + ")\n");
  RunSlave(sim, parent, argc, argv);
}
