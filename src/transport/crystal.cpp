// The partner search of the working crystal: fresh species and thermal displacements of
// every working site, the neighbour points of the electronic loss, and the collision
// candidates ahead of the moving particle; and the rotation of the working sites.
#include "target/crystal.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "core/crand.h"
#include "core/fatal.h"
#include "core/hot_path.h"
#include "core/lanes.h"
#include "core/ranmar.h"
#include "physics/energy_loss.h"
#include "target/thermal.h"
#include "transport/target.h"

CRand ThermalSigns;

namespace {
// Sites whose random numbers are drawn at once: 4 generator draws and 3 signs each. Even,
// so that a batch is whole pairs of sites but for an odd last site.
constexpr int SitesPerBatch = 32;

// The pairs that hold count sites: whole quads of sites.
std::size_t PairsHolding(int count) { return 2 * static_cast<std::size_t>((count + 3) / 4); }

// The lanes of a coordinate of two pairs as one quad, and back; through references, as
// the baseline passes no quad in registers.
HotPathHelper void JoinPairs(const double* low, const double* high, DoubleQuad& quad) {
  quad =
      __builtin_shufflevector(LoadLanes<DoublePair>(low), LoadLanes<DoublePair>(high), 0, 1, 2, 3);
}
HotPathHelper void SplitQuad(const DoubleQuad& quad, double* low, double* high) {
  StoreLanes(low, __builtin_shufflevector(quad, quad, 0, 1));
  StoreLanes(high, __builtin_shufflevector(quad, quad, 2, 3));
}

// The shell positions of the four sites of two pairs.
HotPathHelper void ShellQuads(const SitePair& A, const SitePair& B, DoubleQuad& x, DoubleQuad& y,
                              DoubleQuad& z) {
  JoinPairs(A.ShellX, B.ShellX, x);
  JoinPairs(A.ShellY, B.ShellY, y);
  JoinPairs(A.ShellZ, B.ShellZ, z);
}

// Four positions turned by M, with the operations of Matrix::Apply.
HotPathHelper void TurnQuads(const Matrix& M, DoubleQuad& x, DoubleQuad& y, DoubleQuad& z) {
  const DoubleQuad turnedX = M.m[0][0] * x + M.m[0][1] * y + M.m[0][2] * z;
  const DoubleQuad turnedY = M.m[1][0] * x + M.m[1][1] * y + M.m[1][2] * z;
  const DoubleQuad turnedZ = M.m[2][0] * x + M.m[2][1] * y + M.m[2][2] * z;
  x = turnedX, y = turnedY, z = turnedZ;
}

// The lanes of quad q (bit j for site 4 q + j) that hold a site of the shell but its
// centre, site 0.
int OtherSiteLanes(int q, int count) {
  const int sites = (1 << std::min(4, count - 4 * q)) - 1;
  return q == 0 ? sites & ~1 : sites;
}

// The scan of a quad of shell sites in order for a site that is hit, up to the first one
// that is cut off (the shell is sorted by distance from its centre, and a cut site and
// those after it cannot be hit): 1 when a hit comes before the first cut, -1 when a cut
// comes first, 0 when the quad has neither.
int HitBeforeCut(int hits, int cuts) {
  if (cuts != 0) return (hits & ((cuts & -cuts) - 1)) != 0 ? 1 : -1;
  return hits != 0 ? 1 : 0;
}

// The squares of the distances from p of the four sites of two pairs, with the
// operations of Vector::Length.
HotPathHelper void SquaredDistances(const SitePair& A, const SitePair& B, const Vector& p,
                                    DoubleQuad& square) {
  DoubleQuad x, y, z;
  JoinPairs(A.X, B.X, x);
  JoinPairs(A.Y, B.Y, y);
  JoinPairs(A.Z, B.Z, z);
  x -= p.x, y -= p.y, z -= p.z;
  square = x * x + y * y + z * z;
}

// The species draws (the integers 0 .. 2^24 - 1 of Ranmar, each a multiple of Unit)
// below the fraction: u x Unit < f exactly when u < f x 2^24 (a product by a power of
// two is exact), that is when u < ceil(f x 2^24).
int DrawsBelow(double fraction) {
  static_assert(Ranmar::Unit == 1.0 / 16777216);
  const double scaled = fraction * 16777216.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 16777216.0) return 16777216;
  return static_cast<int>(std::ceil(scaled));
}

// The species of the site in slot lane of the pair for its species draw, and the
// thermal amplitude of a species.
std::uint8_t SpeciesOf(const SitePair& pair, int lane, int draw) {
  return pair.Species[draw >= pair.SpeciesALimit[lane]][lane];
}
double Amplitude(std::uint8_t species) {
  return ThermalTable[std::size_t{ThermalQuantiles} + species];
}

// The magnitude of one thermal displacement: the quantile table at the uniform draw u
// (entry trunc(u x 2048): the draw's 24 bits shifted by 13).
double Magnitude(int draw) {
  static_assert(ThermalQuantiles == 1 << 11);
  return ThermalTable[static_cast<unsigned>(draw) >> 13];
}

// A displacement is negated when its sign value is below this: its sign bit flipped,
// without a branch (the signs are a coin toss).
constexpr int FlipBelow = 1073741823;

// A working site as drawn for this step: its species and displaced position.
struct DrawnSite {
  Vector Q;
  std::uint8_t Species;
};

// The sites of a batch (bit k for site k) whose distances ahead lie beyond the end of
// the window, four at a time: the bits after the batch's last site are left to the
// caller to drop.
HotPathHelper std::uint64_t Beyond(const double* ahead, int batch, double end) {
  std::uint64_t sites = 0;
  for (int q = 0; 4 * q < batch; ++q) {
    DoubleQuad distances;
    std::memcpy(&distances, ahead + 4 * q, sizeof distances);
    sites |= static_cast<std::uint64_t>(QuadBits(distances > end)) << 4 * q;
  }
  return sites;
}

// The site as drawn for this step: the working site with its drawn species and
// displaced position.
void TakeDrawn(LatticeSite& site, const LatticeSite& working, const DrawnSite& drawn) {
  site = working;
  site.Species = drawn.Species;
  site.Pos = drawn.Q;
}
}  // namespace

namespace {
// Slot lane of the pair takes the species of the site.
void TakeSpecies(SitePair& pair, int lane, const LatticeSite& site) {
  pair.SpeciesALimit[lane] = DrawsBelow(site.FractionA);
  pair.Species[0][lane] = site.SpeciesA;
  pair.Species[1][lane] = site.SpeciesB;
}
}  // namespace

void Crystal::TakeWorkingSites() {
  Pairs.assign(PairsHolding(Sites.Count), SitePair{});
  int n = 0;
  for (List<LatticeSite>::Node* node = Sites.Begin; node; node = node->Next, ++n) {
    SitePair& pair = Pairs[n / 2];
    const int lane = n % 2;
    pair.SetPosition(lane, node->Data.Pos);
    TakeSpecies(pair, lane, node->Data);
    pair.Node[lane] = node;
  }
  n = 0;
  for (const auto* reference = Shells[WorkingShell].Begin; reference && n < Sites.Count;
       reference = reference->Next, ++n) {
    SitePair& pair = Pairs[n / 2];
    const Vector& p = reference->Data.Pos;
    pair.ShellX[n % 2] = p.x, pair.ShellY[n % 2] = p.y, pair.ShellZ[n % 2] = p.z;
  }
}

HotPath int Crystal::PlaceWorkingSites(const Matrix* turn) {
  const int count = Sites.Count;
  Assert(Shells[WorkingShell].Count == count && Pairs.size() == PairsHolding(count));
  // The turn is copied: for all the compiler knows, the stores could change it.
  const Matrix M = turn ? *turn : Matrix{};
  // Four sites at a time: the rows of the turn with the operations of Matrix::Apply.
  for (int q = 0; 4 * q < count; ++q) {
    SitePair& A = Pairs[2 * q];
    SitePair& B = Pairs[2 * q + 1];
    DoubleQuad x, y, z;
    ShellQuads(A, B, x, y, z);
    if (turn) TurnQuads(M, x, y, z);
    SplitQuad(x, A.X, B.X);
    SplitQuad(y, A.Y, B.Y);
    SplitQuad(z, A.Z, B.Z);
    // The site list as the pairs (the slots after the last site have no node).
    for (SitePair* pair : {&A, &B})
      for (int lane = 0; lane < 2; ++lane)
        if (pair->Node[lane]) pair->Node[lane]->Data.Pos = pair->Position(lane);
  }
  Frame = DensityFrame{turn != nullptr, M, ShellCentres[WorkingShell]};
  return count;
}

EDT::CellPath DensityFrame::Path(const Particle& particle, const Vector& u) const {
  if (!Turned) return {particle.Abs + Centre, u};
  // The turn is a rotation: its inverse is its transpose.
  return {Centre + Turn.ApplyTransposed(particle.Site.Pos), Turn.ApplyTransposed(u)};
}

int Crystal::Rotate(const Matrix& M) { return PlaceWorkingSites(&M); }

int Crystal::Restore() {
  const int count = PlaceWorkingSites(HasGrain ? &Grain : nullptr);
  Frame.FoldsTurned = HasGrain;
  return count;
}

void Crystal::UseShell(int basis) {
  Assert(basis >= 0 && basis < MaxShells && Shells[basis].Count > 0);
  if (basis == WorkingShell) return;
  ParkedShell& left = Parked[WorkingShell];
  ParkedShell& taken = Parked[basis];
  Assert(left.Sites.Count == 0);
  left.Sites = std::exchange(Sites, taken.Sites);
  taken.Sites = List<LatticeSite>();
  left.Pairs.swap(Pairs);
  Pairs.swap(taken.Pairs);
  WorkingShell = basis;
  if (Sites.Count > 0) return;
  for (const auto* site = Shells[basis].Begin; site; site = site->Next) Sites.Add(site->Data);
  TakeWorkingSites();
}

HotPath bool Crystal::TurnPutsSiteIn(const Matrix& M, const Vector& centre, const Vector& start,
                                    const Vector& dir, double from, double to) const {
  const int count = Sites.Count;
  Assert(count > 0 && Pairs.size() == PairsHolding(count));
  // The sites farther from the centre than every point of the space (within the radius
  // of the path) stay out. Four sites at a time, with the operations of Matrix::Apply and
  // Vector::Dot, so that every site is judged as one at a time.
  const Vector offset = centre - start;
  const double along = offset.Dot(dir);
  const double across = std::sqrt(std::max(0.0, offset.Dot(offset) - along * along));
  const double reach = std::max(std::fabs(from - along), std::fabs(to - along));
  const double beyond = reach * reach + (across + InteractionRadius) * (across + InteractionRadius);
  for (int q = 0; 4 * q < count; ++q) {
    DoubleQuad x, y, z;
    ShellQuads(Pairs[2 * q], Pairs[2 * q + 1], x, y, z);
    const int lanes = OtherSiteLanes(q, count);
    const int cuts = QuadBits(x * x + y * y + z * z > beyond) & lanes;
    TurnQuads(M, x, y, z);
    const DoubleQuad rx = offset.x + x, ry = offset.y + y, rz = offset.z + z;
    const DoubleQuad s = rx * dir.x + ry * dir.y + rz * dir.z;
    const DoubleQuad across2 = (rx * rx + ry * ry + rz * rz) - s * s;
    const int hits = QuadBits((s > from) & (s <= to) & (across2 < Radius2Search)) & lanes;
    const int scan = HitBeforeCut(hits, cuts);
    if (scan != 0) return scan > 0;
  }
  return false;
}

HotPath bool Crystal::TurnCrowdsAtom(const Matrix& M, const Vector& centre,
                                    const Vector& atom) const {
  const int count = Sites.Count;
  Assert(count > 1 && Pairs.size() == PairsHolding(count));
  const Vector nearest = Pairs[0].ShellPosition(1);
  const double limit2 = nearest.Dot(nearest);
  const Vector q = atom - centre;
  const double reach = q.Length() + std::sqrt(limit2);
  const double reach2 = reach * reach;
  // Four sites at a time, as TurnPutsSiteIn.
  for (int n = 0; 4 * n < count; ++n) {
    DoubleQuad x, y, z;
    ShellQuads(Pairs[2 * n], Pairs[2 * n + 1], x, y, z);
    const int lanes = OtherSiteLanes(n, count);
    const int cuts = QuadBits(x * x + y * y + z * z >= reach2) & lanes;
    TurnQuads(M, x, y, z);
    const DoubleQuad rx = x - q.x, ry = y - q.y, rz = z - q.z;
    const int hits = QuadBits(rx * rx + ry * ry + rz * rz < limit2) & lanes;
    const int scan = HitBeforeCut(hits, cuts);
    if (scan != 0) return scan > 0;
  }
  return false;
}

HotPath LatticeSite Crystal::NearestWorkingSite(const Vector& p) const {
  const int count = Sites.Count;
  Assert(count > 0 && Pairs.size() == PairsHolding(count));
  // The least distance below 1e10, in single precision, of the sites four at a time:
  // first the least square without a root (the root and the rounding keep the order);
  // then, in site order, the first site whose distance rounds to the same, which only a
  // square within a relative 1e-5 (and an absolute 1e-80, for the smallest floats) of
  // the least can do. Site 0 when no distance lies below 1e10.
  const int quads = (count + 3) / 4;
  const MaskQuad lanes = {0, 1, 2, 3};
  const double infinity = std::numeric_limits<double>::infinity();
  DoubleQuad least = {infinity, infinity, infinity, infinity};
  for (int q = 0; q < quads; ++q) {
    DoubleQuad square;
    SquaredDistances(Pairs[2 * q], Pairs[2 * q + 1], p, square);
    least = (square < least) & (lanes + 4 * q < count) ? square : least;
  }
  const double leastSquare = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
  const float nearest = static_cast<float>(std::sqrt(leastSquare));
  const LatticeSite& first = Pairs[0].Node[0]->Data;
  if (!(nearest < 1e10f)) return first;
  const double bound = leastSquare * (1 + 1e-5) + 1e-80;
  for (int q = 0; q < quads; ++q) {
    DoubleQuad square;
    SquaredDistances(Pairs[2 * q], Pairs[2 * q + 1], p, square);
    for (int near = QuadBits(square <= bound); near; near &= near - 1) {
      const int lane = std::countr_zero(static_cast<unsigned>(near)), n = 4 * q + lane;
      if (n < count && static_cast<float>(std::sqrt(square[lane])) == nearest)
        return Pairs[2 * q + lane / 2].Node[lane % 2]->Data;
    }
  }
  Assert(false);  // the least square itself rounds to the nearest distance
  return first;
}

HotPath int Crystal::FindTargets(Target& target, Particle& particle, double& minImpact2,
                                 Ranmar& rng, double front, double back) {
  double minP2 = 4096.0;  // the smallest squared impact parameter, stored at the end
  double missDistance = 4096.0;
  LatticeSite missSite;
  double s0 = 4096.0, p0Square = 4096.0, windowEnd = 4096.0;
  const double OldGhi = particle.Ghi + GeometryTolerance;
  // The failure message names the check as written.
  // clang-format off
  Assert(OldGhi>=GhiLimit);
  // clang-format on
  // Right after a collision step the particle stands at its collision point: the search
  // starts there, so that no atom just ahead is passed over, and leaves out the partners
  // of that step instead. Otherwise it starts beyond the distance known to be clear.
  const bool afterCollision = particle.FreeFlights == 0 && particle.Collisions > 0;
  const double start = afterCollision ? GeometryTolerance : OldGhi;
  const Vector P = particle.Site.Pos;
  const Vector dir = particle.Dir;
  const Vector offset = particle.Abs - P;
  NeighbourPoints.DeleteAll();
  List<Particle>& candidates = target.Candidates;
  target.LeftCount = 0;
  const int count = Sites.Count;
  Assert(Pairs.size() == PairsHolding(count) &&
         (count == 0 || (Pairs.front().Node[0] == Sites.Begin &&
                         Pairs[(count - 1) / 2].Node[(count - 1) % 2] == Sites.End)));

  // Every site takes the draws u1 (species), u2, u3, u4 (magnitudes) in this order from
  // the generator and three signs from the sign sequence, drawn a batch of sites at a
  // time; the two sources are independent, so the order within each is all that counts.
  // The sites of a batch are drawn four at a time, side by side in vectors, without a
  // branch; the slots after the last site (empty, see SitePair) take zero draws, whose
  // results are dropped. Then only the sites within 3 A and those ahead of the particle
  // are looked at again, in site order, with their displaced positions kept from the
  // vectors and their species drawn again where it is needed.
  int draws[4 * SitesPerBatch];
  int signs[3 * SitesPerBatch];
  alignas(32) double displaced[3][SitesPerBatch];  // x, y and z of the displaced position Q
  alignas(32) double distance2[SitesPerBatch];     // |Q - P|^2
  alignas(32) double aheadOf[SitesPerBatch];       // (Q - P) . direction
  const DoubleQuad Px = {P.x, P.x, P.x, P.x}, Py = {P.y, P.y, P.y, P.y}, Pz = {P.z, P.z, P.z, P.z};
  const DoubleQuad Dx = {dir.x, dir.x, dir.x, dir.x}, Dy = {dir.y, dir.y, dir.y, dir.y},
                   Dz = {dir.z, dir.z, dir.z, dir.z};
  const MaskQuad signBit = {1ll << 63, 1ll << 63, 1ll << 63, 1ll << 63};
  const IntLanes flipBelow = {FlipBelow, FlipBelow, FlipBelow, FlipBelow};
  for (int first = 0; first < count; first += SitesPerBatch) {
    const int batch = std::min(count - first, SitesPerBatch);
    const int slots = (batch + 3) / 4 * 4;
    const SitePair* const pairs = Pairs.data() + first / 2;
    rng.DrawIntegers(draws, 4 * batch);
    ThermalSigns.NextMany(signs, 3 * batch);
    std::fill(draws + 4 * batch, draws + 4 * slots, 0);
    std::fill(signs + 3 * batch, signs + 3 * slots, 0);
    std::uint64_t near = 0, ahead = 0;  // bit k for site k of the batch
    for (int q = 0; 4 * q < batch; ++q) {
      const SitePair& A = pairs[2 * q];
      const SitePair& B = pairs[2 * q + 1];
      const int* u = draws + 16 * q;     // site m of the four from u + 4 m on
      const int* sign = signs + 12 * q;  // site m of the four from sign + 3 m on
      const DoubleQuad amplitude = {
          Amplitude(SpeciesOf(A, 0, u[0])), Amplitude(SpeciesOf(A, 1, u[4])),
          Amplitude(SpeciesOf(B, 0, u[8])), Amplitude(SpeciesOf(B, 1, u[12]))};
      // A sign value minus FlipBelow is negative (bit 31 set) exactly when its
      // displacement flips (the values have 31 bits: no overflow). The 64-bit lanes of a
      // component take its values of the four sites in both halves: bit 31 of the value
      // becomes the sign bit of the lane.
      const IntLanes s0 = LoadLanes<IntLanes>(sign) - flipBelow;
      const IntLanes s1 = LoadLanes<IntLanes>(sign + 4) - flipBelow;
      const IntLanes s2 = LoadLanes<IntLanes>(sign + 8) - flipBelow;
      const IntLanes x01 = __builtin_shufflevector(s0, s1, 0, 3, 6, 6);
      const IntLanes y01 = __builtin_shufflevector(s0, s1, 1, 4, 7, 7);
      const IntLanes z01 = __builtin_shufflevector(s0, s1, 2, 5, 5, 5);
      const MaskQuad flipX =
          (MaskQuad)__builtin_shufflevector(x01, s2, 0, 0, 1, 1, 2, 2, 5, 5) & signBit;
      const MaskQuad flipY =
          (MaskQuad)__builtin_shufflevector(y01, s2, 0, 0, 1, 1, 2, 2, 6, 6) & signBit;
      const MaskQuad flipZ =
          (MaskQuad)__builtin_shufflevector(z01, s2, 0, 0, 1, 1, 4, 4, 7, 7) & signBit;
      const DoubleQuad mx =
          DoubleQuad{Magnitude(u[1]), Magnitude(u[5]), Magnitude(u[9]), Magnitude(u[13])} *
          amplitude;
      const DoubleQuad my =
          DoubleQuad{Magnitude(u[2]), Magnitude(u[6]), Magnitude(u[10]), Magnitude(u[14])} *
          amplitude;
      const DoubleQuad mz =
          DoubleQuad{Magnitude(u[3]), Magnitude(u[7]), Magnitude(u[11]), Magnitude(u[15])} *
          amplitude;
      DoubleQuad X, Y, Z;
      JoinPairs(A.X, B.X, X);
      JoinPairs(A.Y, B.Y, Y);
      JoinPairs(A.Z, B.Z, Z);
      const DoubleQuad Qx = X + (DoubleQuad)((MaskQuad)mx ^ flipX);
      const DoubleQuad Qy = Y + (DoubleQuad)((MaskQuad)my ^ flipY);
      const DoubleQuad Qz = Z + (DoubleQuad)((MaskQuad)mz ^ flipZ);
      std::memcpy(displaced[0] + 4 * q, &Qx, sizeof Qx);
      std::memcpy(displaced[1] + 4 * q, &Qy, sizeof Qy);
      std::memcpy(displaced[2] + 4 * q, &Qz, sizeof Qz);
      const DoubleQuad rx = Qx - Px, ry = Qy - Py, rz = Qz - Pz;
      const DoubleQuad d2 = rx * rx + ry * ry + rz * rz;
      const DoubleQuad s = rx * Dx + ry * Dy + rz * Dz;
      std::memcpy(distance2 + 4 * q, &d2, sizeof d2);
      std::memcpy(aheadOf + 4 * q, &s, sizeof s);
      // A square above 9.000001 has a root above 3.
      near |= static_cast<std::uint64_t>(QuadBits(d2 <= 9.000001)) << 4 * q;
      ahead |= static_cast<std::uint64_t>(QuadBits(s > start)) << 4 * q;
    }
    const std::uint64_t inBatch = (std::uint64_t{1} << batch) - 1;
    near &= inBatch;
    ahead &= inBatch;
    auto position = [&](int k) {
      return Vector(displaced[0][k], displaced[1][k], displaced[2][k]);
    };
    auto drawn = [&](int k) {
      return DrawnSite{position(k), SpeciesOf(pairs[k / 2], k % 2, draws[4 * k])};
    };
    auto working = [&](int k) -> const LatticeSite& { return pairs[k / 2].Node[k % 2]->Data; };
    for (; near; near &= near - 1) {
      const int k = std::countr_zero(near);
      if (std::sqrt(distance2[k]) <= 3.0) NeighbourPoints.Add(position(k) + offset);
    }
    // The sites ahead beyond the end of the window are passed over; when a nearer
    // candidate moves the end, the sites after it are sorted against the new end.
    std::uint64_t left = ahead & ~Beyond(aheadOf, batch, windowEnd);
    while (left) {
      const int k = std::countr_zero(left);
      left &= left - 1;
      const double s = aheadOf[k];
      const double distance = std::sqrt(distance2[k]);
      const double p2 = distance * distance - s * s;
      if (p2 >= Radius2Search) {
        if (p2 < minP2) {
          minP2 = p2;
          missDistance = s;
          TakeDrawn(missSite, working(k), drawn(k));
        }
        continue;
      }
      const DrawnSite d = drawn(k);
      const Vector absolute = d.Q + offset;
      const double depth = SurfaceMatrix.Row0(absolute.x, absolute.y, absolute.z);
      if (depth < front || depth > back) continue;
      if (target.KnownActive && target.Known.Holds(absolute, Radius2Search)) continue;
      if (target.IsPreviousPartner(working(k).Pos + offset)) {
        ++RepeatedPartners;
        continue;
      }
      if (s < s0) {
        s0 = s;
        p0Square = p2;
        windowEnd = s0 + SimultaneousDistance;
        left = ahead & ~Beyond(aheadOf, batch, windowEnd) & ~std::uint64_t{0} << (k + 1);
        TakeDrawn(ScratchSite, working(k), d);
      }
      // The candidate record: the site as drawn, its position before the displacement
      // as the origin, the other fields those of a default particle.
      Particle& record = candidates.AddNew();
      TakeDrawn(record.Site, working(k), d);
      record.Org = working(k).Pos;
    }
  }

  // The candidates carried over a turn of an amorphous layer, at their absolute positions,
  // judged like the working sites.
  for (int c = 0; target.KnownActive && c < target.CarriedCount; ++c) {
    const LatticeSite& carried = target.Carried[c];
    const Vector R = carried.Pos - particle.Abs;
    const double s = R.Dot(dir);
    if (s <= start || s > windowEnd) continue;
    const double distance = R.Length();
    const double p2 = distance * distance - s * s;
    if (p2 >= Radius2Search) continue;
    const double depth = SurfaceMatrix.Row0(carried.Pos.x, carried.Pos.y, carried.Pos.z);
    if (depth < front || depth > back) continue;
    if (target.IsPreviousPartner(carried.Pos)) {
      ++RepeatedPartners;
      continue;
    }
    Particle& record = candidates.AddNew();
    record.Site = carried;
    record.Site.Pos = carried.Pos - offset;
    record.Org = record.Site.Pos;
    if (s < s0) {
      s0 = s;
      p0Square = p2;
      windowEnd = s0 + SimultaneousDistance;
      ScratchSite = record.Site;
    }
  }
  if (candidates.Count > 0) {
    minP2 = p0Square;
    auto* node = candidates.Begin;
    while (node) {
      auto* next = node->Next;
      const Vector R = node->Data.Site.Pos - P;
      const double s = R.Dot(dir);
      const double d = R.Length();
      const double p2 = d * d - s * s;
      bool keep = true;
      if (s > s0) {
        if (s > windowEnd) {
          keep = false;
        } else {
          const double t = Radius2 - (s - s0) * (s - s0);
          keep = p2 <= t && p0Square <= t;
        }
      }
      if (keep) {
        if (p2 < minP2) minP2 = p2;
      } else {
        target.LeaveCandidate(node->Data.Site, offset);
        candidates.Remove(node);
      }
      node = next;
    }
  }
  if (candidates.Count == 0) {
    particle.Ghi = missDistance != 4096.0 ? missDistance : GhiLimit;
    ScratchSite = missSite;
  }
  target.LastSearch = {particle.Abs, dir, start, candidates.Count > 0 ? windowEnd : start};
  minImpact2 = minP2;
  return candidates.Count;
}
