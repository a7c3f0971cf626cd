// The checks of a completed run description: every value that later stages index
// tables with, divide by or look up in the nuclear tables, so that bad input ends at
// start-up with a message instead of a crash or a fault in the middle of a run.
#pragma once

#include "config/parameters.h"

// Checks what the ranges of single keywords cannot (the reader checks those): species
// numbers against the species given, layers with basis sites that join without gap,
// and every case's start energy, spread included, within the nuclear tables. Drops the
// empty layer that a final NextLayer leaves. Ends the process with a message on a
// failure.
void CheckInput(const SimulatorParameters& parameters);

// The largest energy (eV) that the nuclear tables interpolate: the last energy grid
// point below which a lookup still has a next point.
constexpr double MaximumTabulatedEnergy = 8254041.852;
// The largest tabulated impact parameter (A).
constexpr double MaximumTabulatedImpact = 5.0;
// Standard deviations within which a Gaussian energy draw is kept (the beam draws
// again beyond them), so the case energy plus this many lies within the tables.
constexpr double GaussianReach = 5.0;
