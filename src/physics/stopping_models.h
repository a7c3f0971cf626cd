// Electronic-stopping models of an ion in an electron gas and the ionization
// fractions that give its effective charge, in the two constant model tables from
// which the run selects one row of each by key.
//
// Units: velocities v in atomic units (multiples of the Bohr velocity), the
// one-electron radius rs in bohr, stopping in eV/A.
#pragma once

#include <string>

#include "config/parameters.h"

// The squared velocity (atomic units) of an atom of 1 amu per eV of its energy,
// 2 e / (u v0^2) with the atomic mass unit u and the Bohr velocity v0: an atom of mass M
// (amu) and energy E (eV) moves at v = sqrt(VelocitySquaredPerEV x E / M).
constexpr double VelocitySquaredPerEV = 4.031987963464238e-05;

using StoppingFunction = double (*)(double v, double Z1, double rs);
using IonizationFunction = double (*)(double y);

// One row of a model table: the key that selects it, the text shown for it and the
// model function.
template <class F>
struct ModelEntry {
  char Key[10];
  char Description[82];
  F Function;
};

constexpr int NumberOfModels = 4;

// Rows "None", "ZBL", "Our" and "?" (the last, the help row, gives zero stopping).
extern const ModelEntry<StoppingFunction> StoppingModels[NumberOfModels];
// Rows "ZBL", "BK", "CGJ" and "MP".
extern const ModelEntry<IonizationFunction> IonizationModels[NumberOfModels];

// The selected rows, StoppingModelIndex and IonizationModelIndex, live with the run
// parameters (config/parameters.h): 2 and 1 until the start-up lookup sets them.

// Looks the key up (exact equality, first row that matches) and stores the row in
// StoppingModelIndex, which it returns; a key that names no row prints the listing of
// the rows and ends the process with status 502.
int SelectStoppingModel(const std::string& key);
// The same for IonizationModels and IonizationModelIndex; status 503.
int SelectIonizationModel(const std::string& key);

// Ionization fractions q of the reduced velocity y; never negative.
double IonizationZBL(double y);
double IonizationBK(double y);
double IonizationCGJ(double y);
double IonizationMP(double y);

// Stopping (eV/A) of an ion of atomic number Z1 at velocity v in a gas of radius rs.
double StoppingNone(double v, double Z1, double rs);
// Effective charge from the local radius rs.
double StoppingBK(double v, double Z1, double rs);
// Effective charge from the RS0 of the current layer (CurrentRS0).
double StoppingOurModel(double v, double Z1, double rs);

// The selected stopping model at (v, Z1, rs).
inline double SelectedStopping(double v, double Z1, double rs) {
  return StoppingModels[StoppingModelIndex].Function(v, Z1, rs);
}
