// One implant case: projectiles, beam, dose, temperature, per-layer RS0 values and
// dose splitting.
#pragma once

#include <array>
#include <iosfwd>

#include "config/limits.h"
#include "core/list.h"
#include "core/vector.h"

struct SimulationCase {
  int ImplantedAtom = 1;                   // species used when Projectiles is empty
  std::array<int, N_ATOMS> Projectiles{};  // atoms of a molecular ion; 0 ends the list
  int Miller = 0;                          // non-zero: DIR is the beam direction
  int RareEvent = 0;                       // orders of magnitude of rare-event splitting
  double ENERGY = 200.0;                   // ion energy, eV
  double Tha = 0.0;                        // beam polar angle, degrees
  double Phi = 0.0;                        // beam azimuth, degrees
  double Divergence = 0.0;                 // beam divergence, degrees
  double Dose = 1e13;                      // at/cm^2
  double Temperature = 300.0;              // K
  std::array<double, MAXLAYER> RS0{1.85, 1.85, 1.85, 1.85, 1.85};  // one per layer
  Vector DIR{1.0, 0.0, 0.0};  // beam direction when Miller is non-zero
  int NumberOfImplants = 10;  // jobs of the case (never negative after input)
  std::array<double, MaxDoseChunks> DoseDistribution{};  // dose of each chunk
  int DoseSplitting = 0;                                 // another chunk of the same dose follows

  std::ostream& Show(std::ostream& out) const;
};

// The implant cases in run order (after dose splitting).
extern List<SimulationCase>& SimulationCases;
