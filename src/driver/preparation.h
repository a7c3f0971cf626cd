// The two operations between reading the input and running jobs: the preparation of a
// process for its role, once, and the set-up of each implant case before its first job.
#pragma once

#include "config/case.h"
#include "transport/simulator.h"

// Models, windows (plots set), parameter adjustments, seeds, wafer axes, the nuclear
// tables (slave set), the built layers with the first one current, and the engine.
void InitModels(Simulator& sim, int argc, char* argv[], int slave, int plots);

// Copies the case into the run object and sets up its beam direction, thermal
// amplitudes, histograms, damage model and counters; prints the case summary.
void StartSimulation(Simulator& sim, const SimulationCase& simulationCase, int caseIndex);
