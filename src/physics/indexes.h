// The grid of every nuclear pair table (projectile energies and impact parameters, with
// the seven values of each point) and the checks of indexes into it.
#pragma once

#include <bit>

#include "core/fatal.h"

// The table files hold raw values in the little-endian order of this machine.
static_assert(std::endian::native == std::endian::little, "table files are little-endian");

constexpr int EnergyPoints = 72;
constexpr int AnglePoints = 1;  // the tables use one orientation only
constexpr int ImpactPoints = 30;
constexpr int TableValues = 7;  // q0..q6 of a point
constexpr int RowValues = ImpactPoints * TableValues;
constexpr int PairTableValues = EnergyPoints * RowValues;  // 15120

// Projectile energies, eV, strictly increasing, 12 per decade from 10 eV.
extern const double EnergyGrid[EnergyPoints];
// Impact parameters, A.
extern const double ImpactParameterGrid[ImpactPoints];

inline void CheckEnergyIndex(int Index) { Assert(Index>=0&&Index<=72-1); }
inline void CheckAngleIndex(int Index) { Assert(Index>=0&&Index<=1-1); }
inline void CheckImpactIndex(int Index) { Assert(Index>=0&&Index<=30-1); }
