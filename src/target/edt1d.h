// Radial electron densities of isolated atoms: one table per species, read from the
// file "N%02i.den" (r in A, rho in electrons per A^3), interpolated linearly in ln rho.
#pragma once

#include <string>

constexpr int MaxRadialPoints = 2000;

struct EDT1D {
  double R[MaxRadialPoints] = {};      // radii, strictly ascending (A)
  double LnRho[MaxRadialPoints] = {};  // ln of the density at each radius
  int Last = 1;                        // index of the last point

  EDT1D() = default;

  // Reads the pairs of the file (under EDTDIR when flag is set, else "./"), the whole
  // file: at most 2000, radii ascending, and a last pair with r < 0 or rho <= 0 ends
  // the table. A missing file, a token that is not a number, a radius without density,
  // fewer than 4 points, or a table that ends while the density is still above 1e-3
  // (cut short) end the process (300) with the file and the line.
  void ReadTable(const std::string& name, int flag);
  // rho(r), 0.0 for r <= 0; beyond the table the end segments are extrapolated.
  double Density(double r) const;
  // The same value, the bracket found by walking from `hint` (updated), which is quick
  // when r changes little from one call to the next.
  double Density(double r, int& hint) const;
  // The one-electron radius (bohr) at r; the density there must not be 0.
  double Rs(double r) const;
  double RMax() const { return R[Last]; }

 private:
  double Segment(double r, int i) const;
};

// One radial table per species number (entry 0 unused), alive for the whole process.
extern EDT1D RadialDensity[11];
