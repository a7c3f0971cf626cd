#include "physics/energy_loss.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/cube_root.h"
#include "core/hot_path.h"
#include "core/lanes.h"
#include "physics/screening.h"
#include "physics/stopping_models.h"
#include "physics/stopping_table.h"
#include "target/edt3d.h"

// Never destroyed: a fatal exit leaves its nodes reachable.
List<Vector>& NeighbourPoints = *new List<Vector>;

const double* NeighbourTermTable() {
  static const std::array<double, NeighbourTermPoints> table = [] {
    std::array<double, NeighbourTermPoints> values{};
    for (int n = 0; n < NeighbourTermPoints; ++n) {
      double derivative;
      ScreenUniversal(0.005 * n, values[n], derivative);
    }
    return values;
  }();
  return table.data();
}

namespace {
constexpr int Steps = EDT::Segment::Steps;
static_assert(Steps % 4 == 0, "the steps are taken four at a time");

// A value of every step k: where its point lies as a share of the segment, and 2 k and
// k^2, exact in double precision.
constexpr auto PerStep(double (*of)(int)) {
  std::array<double, Steps> values{};
  for (int k = 0; k < Steps; ++k) values[k] = of(k);
  return values;
}
alignas(32) constexpr std::array<double, Steps> PointShares = PerStep([](int k) {
  return EDT::Segment::FirstPoint + double(k) / Steps;
});
alignas(32) constexpr std::array<double, Steps> TwiceSteps = PerStep([](int k) { return 2.0 * k; });
alignas(32) constexpr std::array<double, Steps> SquareSteps = PerStep([](int k) {
  return double(k * k);
});

// The screened Coulomb energy (eV) of the ion at every step's point X[k] with every
// neighbour point, into K[k]: C times the sum of
// phi(d) / d over the points in list order, phi interpolated in the table T at the
// reduced distance d / as and 0 from 998 table steps on. The steps lie on a line, X[k] =
// X[0] + k x step up to roundings: a step farther from a point than the table reaches
// gets nothing from it, so only the steps near each point are evaluated, and a point
// far from the whole path is passed over.
HotPathHelper void NeighbourEnergies(const double* T, const Vector* X, const Vector& step, double C,
                                     double screeningLength, double* K) {
  double sum[Steps] = {};
  const double reduced = 1 / screeningLength;
  const Vector& X0 = X[0];
  // From this distance on s = d x reduced x 200 is at least 998; widened for the
  // roundings of s and of the step positions.
  const double slack =
      1e-6 + 1e-12 * (std::fabs(X0.x) + std::fabs(X0.y) + std::fabs(X0.z) +
                      Steps * (std::fabs(step.x) + std::fabs(step.y) + std::fabs(step.z)));
  const double reach = 998 / (reduced * 200) * (1 + 1e-9) + slack;
  const double reach2 = reach * reach;
  const double step2 = step.Dot(step);
  for (const auto* node = NeighbourPoints.Begin; node; node = node->Next) {
    const Vector P = node->Data;
    const Vector r = P - X0;
    const double r2 = r.Dot(r);
    const double along = r.Dot(step);
    // |P - X[k]|^2 = r2 - 2 k along + k^2 step2, here without the roundings of the
    // exact distance: the limit allows for them.
    const double limit = reach2 + 1e-6 + 1e-13 * (r2 + Steps * Steps * step2);
    // The squared distance from the line, where the path comes closest to the point.
    if (step2 > 0 && !(r2 - along * (along / step2) < limit)) continue;
    // The steps near enough, bit k for step k, tested four at a time.
    std::uint32_t near = 0;
    for (int k = 0; k < Steps; k += 4) {
      DoubleQuad twice, square;  // 2 k and k^2 of the four steps
      std::memcpy(&twice, TwiceSteps.data() + k, sizeof twice);
      std::memcpy(&square, SquareSteps.data() + k, sizeof square);
      near |= static_cast<std::uint32_t>(QuadBits(r2 - twice * along + square * step2 < limit))
              << k;
    }
    for (; near; near &= near - 1) {
      const int k = std::countr_zero(near);
      const double d = (P - X[k]).Length();
      const double s = d * reduced * 200;
      if (s < 998) {
        const int n = static_cast<int>(s);
        sum[k] += (T[n] + (T[n + 1] - T[n]) * (s - n)) / d;
      }
    }
  }
  for (int k = 0; k < Steps; ++k) K[k] = C * sum[k];
}

}  // namespace

HotPath EDT::Segment EDT::BeginSegment(const Vector& x0, const Vector& u, double L,
                                       const CellPath& cell) const {
  Segment segment;
  segment.L = L;
  if (!(L > 0)) return segment;
  segment.Step = u * (L * (1.0 / Steps));
  segment.X[0] = x0 + u * (L * Segment::FirstPoint);
  for (int k = 1; k < Steps; ++k) segment.X[k] = segment.X[k - 1] + segment.Step;
  Vector inCell[Steps];
  const Vector step = cell.U * (L * (1.0 / Steps));
  inCell[0] = cell.X0 + cell.U * (L * Segment::FirstPoint);
  for (int k = 1; k < Steps; ++k) inCell[k] = inCell[k - 1] + step;
  Locate(inCell, Steps, segment.Located);
  return segment;
}

HotPath double EDT::EnergyLoss(double Z1, double M1, const Segment& segment, double E0, double E1,
                               int Zsel) const {
  if (!(segment.L > 0)) return 0;
  const double kv = std::sqrt(VelocitySquaredPerEV / M1);  // v = kv sqrt(E)
  const double h = segment.L * (1.0 / Steps);

  // The neighbour term of each step and its one-electron radius do not depend on the
  // energy, so both are worked out first: the neighbour term while the density cells
  // come from memory, then the radii, four at a time.
  double K[Steps];
  if (Zsel == 0) {
    std::fill(K, K + Steps, 0.0);
  } else {
    const double Zs = Zsel;
    // The screening length of the pair, kept for the next segment: the pair seldom changes.
    static double lastZ1 = -1, lastZs = -1, lastLength = 0;
    if (Z1 != lastZ1 || Zs != lastZs) {
      lastZ1 = Z1;
      lastZs = Zs;
      lastLength = 0.4683766 / (std::pow(Z1, 0.23) + std::pow(Zs, 0.23));
    }
    const double as = lastLength;
    const double C = Zs * Z1 * 1.60217733e-19 * 9e19;  // e^2 = 14.41959597 eV A
    NeighbourEnergies(NeighbourTermTable(), segment.X, segment.Step, C, as, K);
  }
  double rs[Steps];
  Interpolate(segment.Located, Steps, rs);
  double course[Steps];  // the linear course from E0 to E1 at each step's point
  for (int k = 0; k < Steps; k += 4) {
    DoubleQuad shares;
    std::memcpy(&shares, PointShares.data() + k, sizeof shares);
    const DoubleQuad value = E0 + (E1 - E0) * shares;
    std::memcpy(course + k, &value, sizeof value);
  }
  for (int k = 0; k < Steps; k += 4) {
    DoubleQuad x, root;
    std::memcpy(&x, rs + k, sizeof x);
    CubeRoot(0.23873241460667102 / x, root);
    root = root * 18897259885.789234 * 1e-10;
    std::memcpy(rs + k, &root, sizeof root);
  }
  // Where each rs falls in the stopping table.
  alignas(16) int rows[Steps];
  alignas(32) double weights[Steps];
  for (int k = 0; k < Steps; k += 4) STP::PlaceFour(rs + k, rows + k, weights + k);

  // The energy at the point of step k but for the losses of the steps before it: the
  // linear course less the neighbour term.
  double start[Steps];
  for (int k = 0; k < Steps; ++k) start[k] = course[k] - K[k];
  const double* stopping = StoppingTables.Loaded(Z1);
  if (!stopping) {
    // The ion's table is taken at its first use, when a step has energy left.
    int k = 0;
    for (; k < Steps && !(start[k] >= 0); ++k) {
    }
    if (k == Steps) return 0;
    stopping = StoppingTables.TableOf(Z1);
  }
  // The lookups at the velocity of the linear course, read while nothing waits for
  // them: the losses of the segment seldom move a step out of that column. Within it
  // a step's loss is a line in the root of its energy, so that each step waits only
  // for a subtraction, a square root, a product and a sum from the step before.
  alignas(32) double velocity[Steps];  // kv sqrt(max(0, course)), two at a time
  for (int k = 0; k < Steps; k += 2) {
    const DoublePair c = LoadLanes<DoublePair>(course + k);
    const DoublePair root = (DoublePair)_mm_sqrt_pd((__m128d)(0.0 < c ? c : 0.0));
    StoreLanes(velocity + k, root * kv);
  }
  // Each step's line, with h and kv taken in: the loss of step k is offset[k] +
  // slope[k] x sqrt(E) while 500 v lies in [from[k], to[k]).
  alignas(32) double offset[Steps], slope[Steps], from[Steps], to[Steps];
  for (int k = 0; k < Steps; k += 4) {
    STP::Lines lines;
    STP::PeekFour(stopping, velocity + k, rows + k, weights + k, lines);
    const DoubleQuad scaledOffset = h * lines.Offset, scaledSlope = h * (lines.Slope * kv);
    std::memcpy(offset + k, &scaledOffset, sizeof scaledOffset);
    std::memcpy(slope + k, &scaledSlope, sizeof scaledSlope);
    std::memcpy(from + k, &lines.From, sizeof lines.From);
    std::memcpy(to + k, &lines.To, sizeof lines.To);
  }
  double lost = 0;  // h x the sum of the stopping values of the steps so far, eV
  for (int k = 0; k < Steps; ++k) {
    const double Ek = start[k] - lost;
    if (!(Ek >= 0)) continue;
    const double root = std::sqrt(Ek);
    const double v = root * kv;
    const double w = 500 * v;
    if (__builtin_expect(w >= from[k] && w < to[k], 1))
      lost = (lost + offset[k]) + slope[k] * root;
    else
      lost += h * STP::Interpolate(stopping, v, Z1, rs[k], {rows[k], weights[k]});
  }
  return lost;
}
