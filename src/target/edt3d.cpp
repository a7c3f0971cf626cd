#include "target/edt3d.h"

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/fatal.h"
#include "core/hot_path.h"
#include "core/lanes.h"
#include "core/table_memory.h"
#include "core/vector.h"

const char* TableGeometryFault(double Lx, double Ly, double Lz, long Nx, long Ny, long Nz) {
  for (double L : {Lx, Ly, Lz})
    if (!(std::isfinite(L) && L > 0.0)) return "edge lengths must be finite and positive";
  for (long N : {Nx, Ny, Nz})
    if (N < 2 || N > MaxTablePoints) return "every axis needs at least 2 grid points";
  if (Nx * Ny > MaxTablePoints / Nz) return "too many grid points";
  return nullptr;
}

namespace {
[[noreturn]] void NoGridMemory() {
  Fatal(ExitStatus::NoMemory, std::string("# No memory: ") + std::strerror(ENOMEM) + "\n");
}
}  // namespace

struct EDT::SingleGrid {
  float* Values = nullptr;  // point (i, j, k) at i StrideI + j StrideJ + k, as in the grid
  SingleGrid() = default;
  SingleGrid(const SingleGrid&) = delete;
  SingleGrid& operator=(const SingleGrid&) = delete;
  ~SingleGrid() { Drop(); }
  void Drop() {
    std::free(Values);
    Values = nullptr;
  }
  const float* Make(const EDT& table);
};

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
  if (!grid) NoGridMemory();
  Data.reset(grid);
  Single = std::make_shared<SingleGrid>();
}

void EDT::Set(int i, int j, int k, double value) {
  Assert(i >= 0 && i < Nx && j >= 0 && j < Ny && k >= 0 && k < Nz);
  Data[i * StrideI + j * StrideJ + k] = value;
  Single->Drop();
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

inline AxisStep AxisLocate(double p, const EDT::Axis& axis) {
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

// The constants of one axis in every lane, for AxisLocateQuad().
struct AxisLanes {
  DoubleQuad L, HalfL, InverseL, N, HalfN;
  IntLanes Highest;  // the highest lower index, N - 2
};

HotPathHelper void Broadcast(const EDT::Axis& axis, AxisLanes& lanes) {
  lanes.L = DoubleQuad{axis.L, axis.L, axis.L, axis.L};
  lanes.HalfL = DoubleQuad{axis.HalfL, axis.HalfL, axis.HalfL, axis.HalfL};
  lanes.InverseL = DoubleQuad{axis.InverseL, axis.InverseL, axis.InverseL, axis.InverseL};
  lanes.N = DoubleQuad{axis.N, axis.N, axis.N, axis.N};
  lanes.HalfN = DoubleQuad{axis.HalfN, axis.HalfN, axis.HalfN, axis.HalfN};
  const int highest = axis.Last - 1;
  lanes.Highest = IntLanes{highest, highest, highest, highest};
}

// AxisLocate() of four coordinates at once, one in each lane: the same operations on
// each, the truncations done by conversion to 32-bit integers. The lanes whose
// coordinate lies too far out or is not a number for that conversion are left out of
// fits; they go on from 0, so that every conversion is defined, and AxisLocate() takes
// them.
HotPathHelper void AxisLocateQuad(const DoubleQuad& p, const AxisLanes& axis, IntLanes& index,
                                  DoubleQuad& weight, MaskQuad& fits) {
  const DoubleQuad unfolded = p + axis.HalfL;
  const DoubleQuad boxes = unfolded * axis.InverseL;
  fits = boxes > -2147483648.0 && boxes < 2147483648.0;
  const DoubleQuad q = fits ? unfolded : 0.0;
  const DoubleQuad u = fits ? boxes : 0.0;
  // trunc(u), but +0 for -0: the differences below come out the same.
  DoubleQuad t;
  Widen(__builtin_convertvector(u, IntLanes), t);
  // L - L (t - u) of AxisLocate() is L + L (u - t) to the bit: a difference and a
  // product change only their sign when the operands change places or sign.
  const DoubleQuad m = axis.L * (u - t);
  const DoubleQuad w = q >= 0.0 ? m : axis.L + m;
  const DoubleQuad c = w - axis.HalfL;
  const DoubleQuad F = c * axis.N * axis.InverseL;
  const DoubleQuad position = axis.HalfN + F;
  // u is finite, so the position lies within a few boxes of [0, N].
  IntLanes lower = __builtin_convertvector(position, IntLanes);
  lower = lower < 0 ? 0 : lower;
  lower = lower > axis.Highest ? axis.Highest : lower;
  index = lower;
  DoubleQuad lowest;
  Widen(lower, lowest);
  weight = position - lowest;
}

inline void Raise(double& largest, double value) {
  if (value > largest) largest = value;
}

// A vacuum corner takes the largest value, so it does not pull the density to zero.
inline double Filled(double value, double largest) { return value <= 1e-10 ? largest : value; }

// The eight corners of the cell with lower corner (i, j, k), in the order of EDT::Cells,
// vacuum corners filled.
inline void GatherCorners(const EDT& table, int i, int j, int k, double* c) {
  const double* p00 = table.Data.get() + i * table.StrideI + j * table.StrideJ + k;
  const double* p01 = p00 + table.StrideJ;
  const double* p10 = p00 + table.StrideI;
  const double* p11 = p10 + table.StrideJ;
  c[0] = p00[0], c[1] = p00[1], c[2] = p01[0], c[3] = p01[1];
  c[4] = p10[0], c[5] = p10[1], c[6] = p11[0], c[7] = p11[1];
  double largest = c[0];
  for (int a = 1; a < 8; ++a) Raise(largest, c[a]);
  for (int a = 0; a < 8; ++a) c[a] = Filled(c[a], largest);
}

// The trilinear value of a cell is taken in double precision: along x first (the corners
// 0 to 3 against 4 to 7, each four in one register), then y, then z. Along x, into a:
// a00, a01, a10, a11.
HotPathHelper void AlongX(__m128 first, __m128 second, double wx, DoubleQuad& a) {
  using FloatQuad = float __attribute__((vector_size(16)));
  DoubleQuad low, high;
  Widen(reinterpret_cast<FloatQuad>(first), low);
  Widen(reinterpret_cast<FloatQuad>(second), high);
  a = low + (high - low) * wx;
}

// Along y (a0G against a1G) and z of four cells, from their values along x and their
// weights along y and z, into value; not below 1e-10.
HotPathHelper void AlongYZ(const DoubleQuad (&a)[4], const DoubleQuad& wy, const DoubleQuad& wz,
                           DoubleQuad& value) {
  // The four cells' a00, then a01, a10 and a11, each in one register.
  const DoubleQuad t0 = __builtin_shufflevector(a[0], a[1], 0, 4, 2, 6);
  const DoubleQuad t1 = __builtin_shufflevector(a[0], a[1], 1, 5, 3, 7);
  const DoubleQuad t2 = __builtin_shufflevector(a[2], a[3], 0, 4, 2, 6);
  const DoubleQuad t3 = __builtin_shufflevector(a[2], a[3], 1, 5, 3, 7);
  const DoubleQuad a00 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  const DoubleQuad a10 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  const DoubleQuad a01 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  const DoubleQuad a11 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  const DoubleQuad b0 = a00 + (a10 - a00) * wy;
  const DoubleQuad b1 = a01 + (a11 - a01) * wy;
  const DoubleQuad v = b0 + (b1 - b0) * wz;
  value = v > 0.0 ? v : 1e-10;
}

// A density beyond the range of single precision takes its limit.
inline float SinglePrecision(double value) {
  return static_cast<float>(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}
}  // namespace

const float* EDT::SingleGrid::Make(const EDT& table) {
  const std::size_t count = std::size_t(table.Nx) * table.Ny * table.Nz;
  Values = static_cast<float*>(AllocateHugePages(sizeof(float) * count));
  if (!Values) NoGridMemory();
  const double* grid = table.Data.get();
  for (std::size_t n = 0; n < count; ++n) Values[n] = SinglePrecision(grid[n]);
  return Values;
}

double EDT::Value(double x, double y, double z) const {
  const Vector point(x, y, z);
  Cells cells;
  double value;
  Locate(&point, 1, cells);
  Interpolate(cells, 1, &value);
  return value;
}

HotPath void EDT::Locate(const Vector* points, int n, Cells& cells) const {
  Assert(n <= Cells::Most);
  static_assert(sizeof(Vector) == 3 * sizeof(double));
  const float* values = Single->Values ? Single->Values : Single->Make(*this);
  // Local copies, which the stores of the cells cannot change.
  AxisLanes axes[3];
  for (int a = 0; a < 3; ++a) Broadcast(Axes[a], axes[a]);
  const int strideI = StrideI, strideJ = StrideJ;
  // Four points at a time, an axis at a time; a short last group repeats its last point.
  for (int k = 0; k < n; k += 4) {
    DoubleQuad coordinate[3];
    if (k + 4 <= n) {
      // The twelve coordinates of the four points in three loads: x0 y0 z0 x1, y1 z1 x2
      // y2 and z2 x3 y3 z3.
      const double* xyz = &points[k].x;
      DoubleQuad a, b, c;
      std::memcpy(&a, xyz, sizeof a);
      std::memcpy(&b, xyz + 4, sizeof b);
      std::memcpy(&c, xyz + 8, sizeof c);
      coordinate[0] =
          __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 6), c, 0, 1, 2, 5);
      coordinate[1] =
          __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 7), c, 0, 1, 2, 6);
      coordinate[2] =
          __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 5, 5), c, 0, 1, 4, 7);
    } else {
      const Vector* p[4];
      for (int lane = 0; lane < 4; ++lane) p[lane] = &points[std::min(k + lane, n - 1)];
      for (int a = 0; a < 3; ++a)
        coordinate[a] = DoubleQuad{(&p[0]->x)[a], (&p[1]->x)[a], (&p[2]->x)[a], (&p[3]->x)[a]};
    }
    IntLanes index[3];
    DoubleQuad weight[3];
    MaskQuad fits[3];
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a)
      AxisLocateQuad(coordinate[a], axes[a], index[a], weight[a], fits[a]);
    if (QuadBits(fits[0] & fits[1] & fits[2]) != 0xF)
      for (int a = 0; a < 3; ++a)
        for (int lane = 0; lane < 4; ++lane) {
          const AxisStep step = AxisLocate(coordinate[a][lane], Axes[a]);
          index[a][lane] = step.Index;
          weight[a][lane] = step.Weight;
        }
    using AddressQuad = std::intptr_t __attribute__((vector_size(32)));
    const IntLanes offset = index[0] * strideI + index[1] * strideJ + index[2];
    AddressQuad wideOffset;
    Widen(offset, wideOffset);
    const AddressQuad lower = wideOffset * static_cast<std::intptr_t>(sizeof(float)) +
                              reinterpret_cast<std::intptr_t>(values);
    std::memcpy(cells.Lower + k, &lower, sizeof lower);
    std::memcpy(cells.Wx + k, &weight[0], sizeof weight[0]);
    std::memcpy(cells.Wy + k, &weight[1], sizeof weight[1]);
    std::memcpy(cells.Wz + k, &weight[2], sizeof weight[2]);
    // The four pairs of corners along z start coming from memory.
    const int located = std::min(4, n - k);
#pragma GCC unroll 4
    for (int lane = 0; lane < located; ++lane) {
      const float* corner = reinterpret_cast<const float*>(lower[lane]);
      __builtin_prefetch(corner);
      __builtin_prefetch(corner + strideJ);
      __builtin_prefetch(corner + strideI);
      __builtin_prefetch(corner + strideI + strideJ);
    }
  }
}

namespace {
// Two neighbouring values along z from low on, then two from high on, in one register;
// the loads take any alignment.
inline __m128 TwoCorners(const float* low, const float* high) {
  const __m128 lower = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(low));
  return _mm_loadh_pi(lower, reinterpret_cast<const __m64*>(high));
}
}  // namespace

HotPath void EDT::Interpolate(const Cells& cells, int n, double* out) const {
  // Every corner not above 1e-10 in double precision is not above this in single.
  const __m128 vacuum = _mm_set1_ps(static_cast<float>(1e-10));
  const int strideI = StrideI, strideJ = StrideJ;  // copies, which the stores cannot change
  // Four cells at a time: Locate() has filled the slots up to a whole four.
  for (int k = 0; k < n; k += 4) {
    DoubleQuad alongX[4];
#pragma GCC unroll 4
    for (int lane = 0; lane < 4; ++lane) {
      const float* p = cells.Lower[k + lane];
      __m128 first = TwoCorners(p, p + strideJ);
      __m128 second = TwoCorners(p + strideI, p + strideI + strideJ);
      const __m128 faint = _mm_or_ps(_mm_cmple_ps(first, vacuum), _mm_cmple_ps(second, vacuum));
      if (__builtin_expect(_mm_movemask_ps(faint), 0)) {
        // A cell near vacuum: its corners from the grid itself, vacuum ones filled.
        const std::size_t at = p - Single->Values;
        double c[8];
        GatherCorners(*this, at / StrideI, at % StrideI / StrideJ, at % StrideJ, c);
        float corners[8];
        for (int a = 0; a < 8; ++a) corners[a] = SinglePrecision(c[a]);
        first = _mm_loadu_ps(corners);
        second = _mm_loadu_ps(corners + 4);
      }
      AlongX(first, second, cells.Wx[k + lane], alongX[lane]);
    }
    DoubleQuad wy, wz, value;
    std::memcpy(&wy, cells.Wy + k, sizeof wy);
    std::memcpy(&wz, cells.Wz + k, sizeof wz);
    AlongYZ(alongX, wy, wz, value);
    if (k + 4 <= n)
      std::memcpy(out + k, &value, sizeof value);
    else
      for (int lane = 0; k + lane < n; ++lane) out[k + lane] = value[lane];
  }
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
  Single->Drop();
}
