// The electronic energy loss along a flight segment (EDT::EnergyLoss, declared with the
// density table it integrates over) and what it reads besides the table: the lattice
// sites near the moving particle and the neighbour-term table.
#pragma once

#include "core/list.h"
#include "core/vector.h"

// Positions (A, frame of the particle's position) of the lattice sites within 3.0 A of
// the moving particle; the partner search refills it at every step.
extern List<Vector>& NeighbourPoints;

constexpr int NeighbourTermPoints = 1000;
// The neighbour-term table T: the universal screening function at the reduced
// distances x = 0.005 n, n = 0..999 (distance over the pair's screening length).
const double* NeighbourTermTable();
