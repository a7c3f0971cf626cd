// The target layers as the input describes them: lattice parameters and angles, kind,
// depth range, electron-density table, and the basis sites of the crystal.
#pragma once

#include <iosfwd>
#include <string>

#include "config/tokens.h"
#include "core/list.h"
#include "core/vector.h"

// One basis site: one or two species (an alloy site) with the share of the first,
// the centring of the lattice it generates and the displacement energies.
struct XtalSite {
  Vector Pos{0.0, 0.0, 0.0};  // fractions of the cell edges a, b, c
  int Atom1 = 0;              // species number of the first species
  int Atom2 = 0;              // second species (= Atom1 on a one-species site)
  double Fraction = 0.0;      // share of Atom1
  int Type = 0;               // lattice type, 1 to 6
  double Energy1 = 0.0;       // displacement energy of Atom1, eV
  double Energy2 = 0.0;       // displacement energy of Atom2, eV

  std::ostream& Show(std::ostream& out) const;

  // Reads "Atom1 Atom2 Fraction Type x y z Energy1 Energy2"; the site is changed only
  // when everything was read.
  static ReadResult Read(TokenReader& in, XtalSite& site);
};

struct Layer {
  Vector LatticeParameter{5.431, 5.431, 5.431};  // cell edges a, b, c (A)
  Vector Angles{90.0, 90.0, 90.0};               // alpha, beta, gamma (degrees)
  int Amorphous = 0;                             // 0 crystalline, 1 polycrystalline, 2 amorphous
  double XMin = 0.0;                             // depth where the layer starts (A)
  double XMax = 1e9;                             // depth where the layer ends (A)
  std::string EDTFile;   // electron-density table; empty: derived from the species
  int EDTCreate = 0;     // non-zero: build the density table by superposition
  List<XtalSite> Sites;  // basis sites in input order; copies share the nodes

  std::ostream& Show(std::ostream& out) const;
};

// The display name of a lattice type ("PRIMITIVE" ... "FACE CENTERED"); empty for 0
// and for any code outside 1..6.
const char* LatticeTypeName(int type);

// The input layers from the surface down.
extern List<Layer>& Layers;
