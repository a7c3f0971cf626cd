#include "target/edt3d.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/fatal.h"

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

AxisStep Locate(double p, double L, int N) {
  const double q = p + 0.5 * L;
  const double u = q * (1.0 / L);
  const double w = q >= 0.0 ? L * (u - std::trunc(u)) : L - L * (std::trunc(u) - u);
  const double c = w - 0.5 * L;
  const double F = c * N * (1.0 / L);
  const int half = N / 2;
  const double lower = std::trunc(half + F);
  int i;
  if (!(lower >= 0.0)) {  // also a coordinate that is not a number
    i = 0;
  } else if (lower >= N - 1) {
    i = N - 2;
  } else {
    i = static_cast<int>(lower);
  }
  return {i, F + half - i};
}
}  // namespace

double EDT::Value(double x, double y, double z) const {
  const AxisStep X = Locate(x, Lx, Nx);
  const AxisStep Y = Locate(y, Ly, Ny);
  const AxisStep Z = Locate(z, Lz, Nz);
  const double* base = Data.get() + X.Index * StrideI + Y.Index * StrideJ + Z.Index;
  // corner[a][b][g] is the value at (i + a, j + b, k + g).
  double corner[2][2][2];
  double largest = base[0];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g) {
        corner[a][b][g] = base[a * StrideI + b * StrideJ + g];
        if (corner[a][b][g] > largest) largest = corner[a][b][g];
      }
  // Vacuum corners take the largest value, so they do not pull the density to zero.
  for (auto& plane : corner)
    for (auto& row : plane)
      for (double& value : row)
        if (value <= 1e-10) value = largest;
  const double a00 = corner[0][0][0] + (corner[1][0][0] - corner[0][0][0]) * X.Weight;
  const double a10 = corner[0][1][0] + (corner[1][1][0] - corner[0][1][0]) * X.Weight;
  const double a01 = corner[0][0][1] + (corner[1][0][1] - corner[0][0][1]) * X.Weight;
  const double a11 = corner[0][1][1] + (corner[1][1][1] - corner[0][1][1]) * X.Weight;
  const double b0 = a00 + (a10 - a00) * Y.Weight;
  const double b1 = a01 + (a11 - a01) * Y.Weight;
  const double v = b0 + (b1 - b0) * Z.Weight;
  return v > 0.0 ? v : 1e-10;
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
