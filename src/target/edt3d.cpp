#include "target/edt3d.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/fatal.h"
#include "core/vector.h"

const char* TableGeometryFault(double Lx, double Ly, double Lz, long Nx, long Ny, long Nz) {
  for (double L : {Lx, Ly, Lz})
    if (!(std::isfinite(L) && L > 0.0)) return "edge lengths must be finite and positive";
  for (long N : {Nx, Ny, Nz})
    if (N < 2 || N > MaxTablePoints) return "every axis needs at least 2 grid points";
  if (Nx * Ny > MaxTablePoints / Nz) return "too many grid points";
  return nullptr;
}

void EDT::Allocate(double LxC, double LyC, double LzC, int NxC, int NyC, int NzC) {
  Assert(TableGeometryFault(LxC, LyC, LzC, NxC, NyC, NzC) == nullptr);
  Lx = LxC;
  Ly = LyC;
  Lz = LzC;
  Nx = NxC;
  Ny = NyC;
  Nz = NzC;
  StrideJ = Nz;
  StrideI = Ny * Nz;
  Bytes = 8 * Nx * Ny * Nz;
  const double edges[3] = {Lx, Ly, Lz};
  const int counts[3] = {Nx, Ny, Nz};
  for (int a = 0; a < 3; ++a)
    Axes[a] = {edges[a],          1.0 / edges[a],        0.5 * edges[a],
               double(counts[a]), double(counts[a] / 2), counts[a] - 1};
  double* grid = new (std::nothrow) double[static_cast<std::size_t>(Nx) * Ny * Nz];
  if (!grid)
    Fatal(ExitStatus::NoMemory, std::string("# No memory: ") + std::strerror(ENOMEM) + "\n");
  Data.reset(grid);
}

void EDT::Set(int i, int j, int k, double value) {
  Assert(i >= 0 && i < Nx && j >= 0 && j < Ny && k >= 0 && k < Nz);
  Data[i * StrideI + j * StrideJ + k] = value;
}

namespace {
// Lower grid index and weight of one axis. The coordinate is folded into the periodic
// box first; the index stays in [0, N - 2], so the last slice of the box extrapolates
// from the last two planes (weight up to 2) instead of wrapping to plane 0. The same
// integer half of N places the points and the weight, so odd counts stay consistent.
struct AxisStep {
  int Index;
  double Weight;
};

inline AxisStep Locate(double p, const EDT::Axis& axis) {
  const double L = axis.L;
  const double q = p + axis.HalfL;
  const double u = q * axis.InverseL;
  const double w = q >= 0.0 ? L * (u - std::trunc(u)) : L - L * (std::trunc(u) - u);
  const double c = w - axis.HalfL;
  const double F = c * axis.N * axis.InverseL;
  const double position = axis.HalfN + F;
  const double lower = std::trunc(position);
  int i;
  if (!(lower >= 0.0)) {  // also a coordinate that is not a number
    i = 0;
  } else if (lower >= axis.Last) {
    i = axis.Last - 1;
  } else {
    i = static_cast<int>(lower);
  }
  return {i, position - i};
}

inline void Raise(double& largest, double value) {
  if (value > largest) largest = value;
}

// A vacuum corner takes the largest value, so it does not pull the density to zero.
inline double Filled(double value, double largest) { return value <= 1e-10 ? largest : value; }

inline EDT::Cell Find(const EDT& table, double x, double y, double z) {
  const AxisStep X = Locate(x, table.Axes[0]);
  const AxisStep Y = Locate(y, table.Axes[1]);
  const AxisStep Z = Locate(z, table.Axes[2]);
  const double* corner =
      table.Data.get() + X.Index * table.StrideI + Y.Index * table.StrideJ + Z.Index;
  return {corner, X.Weight, Y.Weight, Z.Weight};
}

inline void Fetch(const EDT& table, const EDT::Cell& cell) {
  __builtin_prefetch(cell.Corner);
  __builtin_prefetch(cell.Corner + table.StrideJ);
  __builtin_prefetch(cell.Corner + table.StrideI);
  __builtin_prefetch(cell.Corner + table.StrideI + table.StrideJ);
}

inline double InterpolateCell(const EDT& table, const EDT::Cell& cell) {
  // cABG is the value at (i + A, j + B, k + G).
  const double* p00 = cell.Corner;
  const double* p01 = p00 + table.StrideJ;
  const double* p10 = p00 + table.StrideI;
  const double* p11 = p10 + table.StrideJ;
  double c000 = p00[0], c001 = p00[1], c010 = p01[0], c011 = p01[1];
  double c100 = p10[0], c101 = p10[1], c110 = p11[0], c111 = p11[1];
  double largest = c000;
  Raise(largest, c001);
  Raise(largest, c010);
  Raise(largest, c011);
  Raise(largest, c100);
  Raise(largest, c101);
  Raise(largest, c110);
  Raise(largest, c111);
  c000 = Filled(c000, largest);
  c001 = Filled(c001, largest);
  c010 = Filled(c010, largest);
  c011 = Filled(c011, largest);
  c100 = Filled(c100, largest);
  c101 = Filled(c101, largest);
  c110 = Filled(c110, largest);
  c111 = Filled(c111, largest);
  const double a00 = c000 + (c100 - c000) * cell.Wx;
  const double a10 = c010 + (c110 - c010) * cell.Wx;
  const double a01 = c001 + (c101 - c001) * cell.Wx;
  const double a11 = c011 + (c111 - c011) * cell.Wx;
  const double b0 = a00 + (a10 - a00) * cell.Wy;
  const double b1 = a01 + (a11 - a01) * cell.Wy;
  const double v = b0 + (b1 - b0) * cell.Wz;
  return v > 0.0 ? v : 1e-10;
}
}  // namespace

double EDT::Value(double x, double y, double z) const {
  return InterpolateCell(*this, Find(*this, x, y, z));
}

void EDT::Locate(const Vector* points, int n, Cell* cells) const {
  for (int k = 0; k < n; ++k) {
    cells[k] = Find(*this, points[k].x, points[k].y, points[k].z);
    Fetch(*this, cells[k]);
  }
}

void EDT::Interpolate(const Cell* cells, int n, double* out) const {
  for (int k = 0; k < n; ++k) out[k] = InterpolateCell(*this, cells[k]);
}

void EDT::CutPlane(double px, double py, double pz, double nx, double ny, double nz) {
  const double offset = px * nx + py * ny + pz * nz;
  for (int i = 0; i < Nx; ++i)
    for (int j = 0; j < Ny; ++j)
      for (int k = 0; k < Nz; ++k) {
        const double side = (i - Nx / 2) * (Lx / Nx) * nx + (j - Ny / 2) * (Ly / Ny) * ny +
                            (k - Nz / 2) * (Lz / Nz) * nz - offset;
        if (side > 0.0) Data[i * StrideI + j * StrideJ + k] = 1e-30;
      }
}
