// Thermal vibration of the lattice atoms: a table of standard-normal quantiles, so that
// a displacement magnitude costs one lookup, and the one-dimensional Debye
// root-mean-square amplitude of every atom species at the temperature of the case.
#pragma once

#include <array>

#include "config/atom.h"
#include "config/limits.h"

// Entries 0..2047: |Z| quantiles of a standard normal variable (entry k has
// P(0 < Z < z) = k/4097); entry 2048 unused; entry 2048 + j: TAmp of species j (A).
constexpr int ThermalQuantiles = 2048;
using ThermalAmplitudes = std::array<double, ThermalQuantiles + 1 + N_ATOMS>;
extern ThermalAmplitudes ThermalTable;

namespace Thermal {
// Fills the quantiles, then the TAmp of every species with a positive Debye
// temperature, in the species and in the table. T < 0 turns the vibrations off
// (amplitude 0), T = 0 leaves the zero-point vibration. The list must not be empty and
// holds at most N_ATOMS species.
void Init(ThermalAmplitudes& table, List<AtomSpecies>& atoms, double T);
}  // namespace Thermal
