#include "target/edt1d.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <locale>

#include "core/fatal.h"
#include "core/files.h"

EDT1D RadialDensity[11];

void EDT1D::ReadTable(const std::string& name, int flag) {
  const std::string path = (flag ? TableDirectory("EDTDIR") : std::string("./")) + name;
  std::ifstream in(path);
  // The caller has begun a "# Reading (" line; every message here ends it first.
  if (!in)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "\n# Error: EDT1D::ReadTable, File (1D) not found: " + path + "\n");
  in.imbue(std::locale::classic());
  int n = 0;
  double r, rho;
  while (n < MaxRadialPoints && in >> r >> rho && r >= 0.0 && rho > 0.0) {
    R[n] = r;
    LnRho[n] = std::log(rho);
    ++n;
  }
  // The lookup brackets between points 1 and Last: fewer than four points, or radii
  // that do not ascend, would make it loop or divide by zero.
  if (n < 4)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile, "\n# Error: EDT1D::ReadTable, " + path +
                                                       " holds " + std::to_string(n) +
                                                       " valid points; at least 4 are needed\n");
  for (int i = 1; i < n; ++i)
    if (!(R[i] > R[i - 1]))
      Fatal(ExitStatus::BadArgumentOrUnreadableFile,
            "\n# Error: EDT1D::ReadTable, the radii of " + path +
                " are not strictly ascending at point " + std::to_string(i) + "\n");
  Last = n - 1;
  if (flag) std::cerr << "(" << path << ") ND = " << Last << std::endl;
}

// Linear in ln rho through the points i - 1 and i.
double EDT1D::Segment(double r, int i) const {
  return std::exp(LnRho[i - 1] + (r - R[i - 1]) * (LnRho[i] - LnRho[i - 1]) / (R[i] - R[i - 1]));
}

double EDT1D::Density(double r) const {
  if (!(r > 0.0)) return 0.0;
  int lo = 1, hi = Last;
  while (hi - lo > 1) {
    const int m = (lo + hi) / 2;
    if (R[m] > r) {
      hi = m;
    } else {
      lo = m;
    }
  }
  return Segment(r, hi);
}

// The bisection above ends at the i in [2, Last] with R[i - 1] <= r < R[i], i = 2 below
// R[2] and i = Last from R[Last - 1] on; the walk stops at that same i.
double EDT1D::Density(double r, int& hint) const {
  if (!(r > 0.0)) return 0.0;
  int i = hint >= 2 && hint <= Last ? hint : 2;
  while (i < Last && R[i] <= r) ++i;
  while (i > 2 && R[i - 1] > r) --i;
  hint = i;
  return Segment(r, i);
}

double EDT1D::Rs(double r) const {
  const double Value = Density(r);
  Assert(Value != 0.0);
  return std::pow(0.238732414637843 / Value, 0.33333333333333331) * 18897259885.789234 * 1e-10;
}
