// The checks of a completed run description: every value that later stages index
// tables with, divide by or look up in the nuclear tables, so that bad input ends at
// start-up with a message instead of a crash or a fault in the middle of a run.
#pragma once

#include "config/parameters.h"

// Checks the species, layers, cases and run values; drops the layers without basis
// sites when another layer has some. Ends the process with a message on a failure.
void CheckInput(const SimulatorParameters& parameters);

// The largest energy (eV) that the nuclear tables interpolate: the last energy grid
// point below which a lookup still has a next point.
constexpr double MaximumTabulatedEnergy = 8254041.852;
// The largest tabulated impact parameter (A).
constexpr double MaximumTabulatedImpact = 5.0;
