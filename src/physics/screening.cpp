/*
 * Fills an SSF record with the screening Phi and its radial derivative on the fixed grid. The
 * values come either from an analytic model of the reduced distance r / a or from a specific file
 * for the pair. Init sets the pair's screening length first, since every analytic value is taken
 * at r / a. Specific files are read into rows, checked, and linearly interpolated onto the grid.
 * Where no derivative is given, as for Thomas-Fermi and two-column files, it comes from backward
 * differences, and a two-column file's result is also written out.
 */
#include "physics/screening.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>

#include "config/parameters.h"
#include "core/fatal.h"
#include "core/files.h"

namespace {

using ModelFunction = void (*)(double x, double& phi, double& dphi);

// Thomas-Fermi gives no derivative formula; a null function marks it.
ModelFunction AnalyticModel(int code) {
  // Codes outside 2 to 5 fall to the universal model here; Init has already handled codes 1 and 6
  // before this is called.
  switch (code) {
    case PotentialCode::ThomasFermi: return nullptr;
    case PotentialCode::Moliere: return ScreenMoliere;
    case PotentialCode::LenzJensen: return ScreenLenzJensen;
    case PotentialCode::Bohr: return ScreenBohr;
    default: return ScreenUniversal;
  }
}

double GridRadius(int i) { return ScreeningStep * i; }

// dPhi/dr by backward differences on the grid, with Phi = 1 just before r = 0.
void BackwardDifferences(SSF& ssf) {
  // For the analytic models Phi(0) = 1, for example Bohr's exp(0), so DPhi[0] comes out 0 and each
  // later DPhi[i] is (Phi[i] - Phi[i-1]) x 200.
  double previous = 1.0;
  for (int i = 0; i < ScreeningPoints; ++i) {
    ssf.DPhi[i] = (ssf.Phi[i] - previous) * ScreeningPointsPerA;
    previous = ssf.Phi[i];
  }
}

// The rows of a specific screening file: radius, Phi and (with a derivative) dPhi/dr.
struct ScreeningRows {
  int Count = 0;
  double R[MaxScreeningRows];
  double Phi[MaxScreeningRows];
  double DPhi[MaxScreeningRows];
};

[[noreturn]] void BadScreeningFile(const std::string& path, const std::string& what) {
  Fatal(ExitStatus::BadArgumentOrUnreadableFile,
        "# Error: SSF::Init, the specific screening function " + path + " " + what + "\n");
}

// Reads complete rows up to the end of the file. The interpolation needs at least three
// rows with strictly increasing radii; the rows must fit the fixed arrays.
void ReadRows(std::istream& in, const std::string& path, bool withDerivative,
              ScreeningRows& rows) {
  for (;;) {
    double r, phi, dphi = 0.0;
    in >> r >> phi;
    // A two-column file gives two numbers per row and a three-column file three; without a
    // derivative, dphi stays 0.
    if (withDerivative) in >> dphi;
    if (!in) {
      // A failure that is not at the end of the input means a token that is not a number.
      if (!in.eof()) BadScreeningFile(path, "holds a number that cannot be read");
      break;  // end of the file; a trailing incomplete row is not a row
    }
    // The count is checked before storing, so an extra row ends the process instead of being
    // written past the arrays.
    if (rows.Count == MaxScreeningRows)
      BadScreeningFile(path, "has more than " + std::to_string(MaxScreeningRows) + " rows");
    if (rows.Count > 0 && !(r > rows.R[rows.Count - 1]))
      BadScreeningFile(path, "has radii that do not increase");
    rows.R[rows.Count] = r;
    rows.Phi[rows.Count] = phi;
    rows.DPhi[rows.Count] = dphi;
    ++rows.Count;
  }
  // With fewer than three rows, the bisection below would start with hi - lo below 1 and never
  // end.
  if (rows.Count < 3)
    BadScreeningFile(path, "has " + std::to_string(rows.Count) + " rows, at least 3 needed");
}

// Linear interpolation between the bracketing rows lo and lo + 1, found by bisection
// from row 1 on; radii outside the rows are extrapolated from the outermost pairs.
void InterpolateRows(const ScreeningRows& rows, bool withDerivative, SSF& ssf) {
  for (int i = 0; i < ScreeningPoints; ++i) {
    const double radius = GridRadius(i);
    // Row 0 is never a bracket end, so radii below R[1] are extrapolated from rows 1 and 2. For R
    // = 0, 0.1, 0.4, 1.0 and radius 0.5: lo = 1, hi = 3, then m = 2 gives lo = 2, so f = (0.5 -
    // 0.4) / 0.6 = 1/6.
    int lo = 1, hi = rows.Count - 1;
    while (hi - lo != 1) {
      const int m = (lo + hi) / 2;
      if (rows.R[m] <= radius) lo = m; else hi = m;
    }
    const double f = (radius - rows.R[lo]) / (rows.R[hi] - rows.R[lo]);
    ssf.Phi[i] = rows.Phi[lo] + (rows.Phi[hi] - rows.Phi[lo]) * f;
    if (withDerivative) ssf.DPhi[i] = rows.DPhi[lo] + (rows.DPhi[hi] - rows.DPhi[lo]) * f;
  }
}

void ReadSpecific(SSF& ssf, int Z1, int Z2, bool withDerivative) {
  const std::string path = ScreeningFilePath(Z1, Z2, withDerivative ? "dat" : "wopd");
  std::ifstream in(path);
  in.imbue(std::locale::classic());
  if (!in.is_open()) {
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          std::string(withDerivative ? "# Error: SSF::Init" : "# Error, SSF::Init") +
              ", I can't read the specific screening function " + path + "\n");
  }
  // Static keeps the arrays, about 26 kB, off the stack; Count is reset at the start of each read.
  static ScreeningRows rows;  // large; one reader at a time in this single-threaded process
  rows.Count = 0;
  ReadRows(in, path, withDerivative, rows);
  InterpolateRows(rows, withDerivative, ssf);
}

// The tabulated function of code 6, kept for inspection; a failure is not reported.
void WriteDifferencedTable(const SSF& ssf, int Z1, int Z2) {
  WriteFileAtomically(ScreeningFilePath(Z1, Z2, "w"), [&ssf](std::ostream& out) {
    out.imbue(std::locale::classic());
    for (int i = 0; i < ScreeningPoints; ++i)
      out << GridRadius(i) << ' ' << ssf.Phi[i] << ' ' << ssf.DPhi[i] << '\n';
    return bool(out);
  });
}

}  // namespace

int PairPotentialCode(int Z1, int Z2) {
  Assert(Z1 >= 0 && Z1 < PotentialTableSize && Z2 >= 0 && Z2 < PotentialTableSize);
  return SpecificPotentialTable[Z1][Z2];
}

std::string ScreeningFilePath(int Z1, int Z2, const char* extension) {
  // Two digits per number keep the name within the 32-byte buffer, e.g. "ssf0614.dat" for Z1 = 6,
  // Z2 = 14.
  Assert(Z1 >= 0 && Z1 <= 99 && Z2 >= 0 && Z2 <= 99);
  char name[32];
  std::snprintf(name, sizeof name, "ssf%02d%02d.%s", Z1, Z2, extension);
  return TablePath("TABLES3DDIR", name);
}

void SSF::Init(int Z1, int Z2, int code) {
  // Example: Z1 = Z2 = 1 gives 0.4683766 / 2 = 0.2342 A. The length is set for every code,
  // including the specific ones that do not use it here.
  ScreeningLength = 0.4683766 / (std::pow(double(Z1), 0.23) + std::pow(double(Z2), 0.23));
  if (code == PotentialCode::Specific || code == PotentialCode::SpecificWithoutDerivative) {
    const bool withDerivative = code == PotentialCode::Specific;
    ReadSpecific(*this, Z1, Z2, withDerivative);
    if (!withDerivative) {
      BackwardDifferences(*this);
      WriteDifferencedTable(*this, Z1, Z2);
    }
    return;
  }
  const ModelFunction model = AnalyticModel(code);
  for (int i = 0; i < ScreeningPoints; ++i) {
    const double x = GridRadius(i) / ScreeningLength;
    if (model) {
      double dphi;
      model(x, Phi[i], dphi);
      // The models return dPhi/dx; dividing by a gives dPhi/dr in 1/A, so Bohr at r = 0 gives -1 /
      // a.
      DPhi[i] = dphi / ScreeningLength;
    } else {
      Phi[i] = ScreenThomasFermi(x);
    }
  }
  // Thomas-Fermi fills only Phi in the loop, so its DPhi is taken from the finished grid.
  if (!model) BackwardDifferences(*this);
}

void ScreenMoliere(double x, double& phi, double& dphi) {
  const double e1 = std::exp(-0.3 * x), e2 = std::exp(-1.2 * x), e3 = std::exp(-6.0 * x);
  phi = 0.35 * e1 + 0.55 * e2 + 0.1 * e3;
  dphi = -0.105 * e1 - 0.66 * e2 - 0.6 * e3;
}

void ScreenLenzJensen(double x, double& phi, double& dphi) {
  const double e1 = std::exp(-1.038 * x), e2 = std::exp(-0.3876 * x), e3 = std::exp(-0.206 * x);
  phi = 0.7466 * e1 + 0.2433 * e2 + 0.01018 * e3;
  dphi = -0.7749708 * e1 - 0.09430308 * e2 - 0.00209708 * e3;
}

void ScreenBohr(double x, double& phi, double& dphi) {
  phi = std::exp(-x);
  dphi = -phi;
}

void ScreenUniversal(double x, double& phi, double& dphi) {
  const double e1 = std::exp(-3.2 * x), e2 = std::exp(-0.9423 * x), e3 = std::exp(-0.4029 * x),
               e4 = std::exp(-0.2016 * x);
  phi = 0.18179 * e1 + 0.50986 * e2 + 0.28018 * e3 + 0.02817 * e4;
  dphi = -0.581728 * e1 - 0.480441078 * e2 - 0.112884522 * e3 - 0.005679072 * e4;
}

double ScreenThomasFermi(double x) {
  return std::pow(1.0 + std::pow(x / std::pow(12.0, 0.6666666), 0.8034), -3.7341299477221805);
}

void ExpSumScreening::InitUniversal() {
  const double exponents[4] = {-3.2, -0.9423, -0.4029, -0.2016};
  const double coefficients[4] = {0.18179, 0.50986, 0.28018, 0.02817};
  for (int k = 0; k < 4; ++k) {
    b[k] = exponents[k];
    c[k] = coefficients[k];
    // With d_k = -b_k c_k, the sum of d_k e^(b_k x) equals -dPhi/dx. For k = 0, 3.2 x 0.18179 =
    // 0.581728, which is ScreenUniversal's first dphi coefficient with its sign turned.
    d[k] = -b[k] * c[k];
  }
}

double ExpSumScreening::Phi(double x) const {
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) sum += c[k] * std::exp(b[k] * x);
  return sum;
}

void ExpSumScreening::PhiAndDerivative(double x, double& phi, double& minusDerivative) const {
  phi = 0.0;
  minusDerivative = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double e = std::exp(b[k] * x);
    phi += c[k] * e;
    minusDerivative += d[k] * e;
  }
}
