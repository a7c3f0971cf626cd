// The partner search of the working crystal: fresh species and thermal displacements of
// every working site, the neighbour points of the electronic loss, and the collision
// candidates ahead of the moving particle; and the rotation of the working sites.
#include "target/crystal.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/crand.h"
#include "core/fatal.h"
#include "core/ranmar.h"
#include "physics/energy_loss.h"
#include "target/thermal.h"
#include "transport/target.h"

CRand ThermalSigns;

namespace {
// Walks the working sites and shell 0 together, giving each working site the image of
// its reference position.
template <class Place>
int PlaceWorkingSites(Crystal& crystal, Place place) {
  auto* site = crystal.Sites.GetFirst();
  auto* reference = crystal.Shells[0].GetFirst();
  int count = 0;
  for (; reference; reference = crystal.Shells[0].GetNext(), site = crystal.Sites.GetNext()) {
    site->Data.Pos = place(reference->Data.Pos);
    ++count;
  }
  return count;
}

// Sites whose random numbers are drawn at once: 4 generator draws and 3 signs each.
constexpr int SitesPerBatch = 32;

// One signed thermal displacement: a magnitude from the quantile table at the uniform
// draw u (entry trunc(u x 2048): the draw's 24 bits shifted by 13), negated (its sign
// bit flipped, without a branch: the signs are a coin toss) when the sign value is
// below 1073741823.
inline double Displacement(int draw, int sign, double amplitude) {
  static_assert(ThermalQuantiles == 1 << 11);
  const double magnitude = ThermalTable[draw >> 13] * amplitude;
  const std::uint64_t flip = static_cast<std::uint64_t>(sign < 1073741823) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) ^ flip);
}

// A working site as drawn for this step: its node, species and displaced position, and
// the squares and distances the search tests.
struct DrawnSite {
  const List<LatticeSite>::Node* Node;
  Vector Q;
  double Distance2;  // |Q - P|^2
  double Ahead;      // (Q - P) . direction
  std::uint8_t Species;
};

// The site as drawn for this step: the working site with its drawn species and
// displaced position.
void TakeDrawn(LatticeSite& site, const DrawnSite& drawn) {
  site = drawn.Node->Data;
  site.Species = drawn.Species;
  site.Pos = drawn.Q;
}
}  // namespace

int Crystal::Rotate(const Matrix& M) {
  return PlaceWorkingSites(*this, [&](const Vector& p) { return M.Apply(p); });
}

int Crystal::Restore() {
  if (HasGrain) return Rotate(Grain);
  return PlaceWorkingSites(*this, [](const Vector& p) { return p; });
}

int Crystal::FindTargets(Target& target, Particle& particle, double& minImpact2, Ranmar& rng,
                         double front, double back) {
  double minP2 = 4096.0;  // the smallest squared impact parameter, stored at the end
  double missDistance = 4096.0;
  LatticeSite missSite;
  double s0 = 4096.0, p0Square = 4096.0, windowEnd = 4096.0;
  const double OldGhi = particle.Ghi + GeometryTolerance;
  // The failure message names the check as written.
  // clang-format off
  Assert(OldGhi>=GhiLimit);
  // clang-format on
  const Vector P = particle.Site.Pos;
  const Vector dir = particle.Dir;
  const Vector offset = particle.Abs - P;
  NeighbourPoints.DeleteAll();
  List<Particle>& candidates = target.Candidates;

  // Every site takes the draws u1 (species), u2, u3, u4 (magnitudes) in this order from
  // the generator and three signs from the sign sequence, drawn a batch of sites at a
  // time; the two sources are independent, so the order within each is all that counts.
  // A batch is drawn without a branch per site; then only its sites within 3 A and
  // those ahead of the particle are looked at again, in site order.
  int draws[4 * SitesPerBatch];
  int signs[3 * SitesPerBatch];
  DrawnSite drawn[SitesPerBatch];
  int near[SitesPerBatch], ahead[SitesPerBatch];
  const auto* node = Sites.Begin;
  for (int sitesLeft = Sites.Count; sitesLeft > 0;) {
    const int batch = sitesLeft < SitesPerBatch ? sitesLeft : SitesPerBatch;
    sitesLeft -= batch;
    rng.DrawIntegers(draws, 4 * batch);
    ThermalSigns.NextMany(signs, 3 * batch);
    int nearCount = 0, aheadCount = 0;
    for (int k = 0; k < batch; ++k, node = node->Next) {
      const LatticeSite& site = node->Data;
      const int* u = draws + 4 * k;
      const int* sign = signs + 3 * k;
      DrawnSite& d = drawn[k];
      d.Node = node;
      d.Species = u[0] * Ranmar::Unit < site.FractionA ? site.SpeciesA : site.SpeciesB;
      const double amplitude = ThermalTable[ThermalQuantiles + d.Species];
      const double dx = Displacement(u[1], sign[0], amplitude);
      const double dy = Displacement(u[2], sign[1], amplitude);
      const double dz = Displacement(u[3], sign[2], amplitude);
      d.Q = site.Pos + Vector(dx, dy, dz);
      const Vector R = d.Q - P;
      d.Distance2 = R.x * R.x + R.y * R.y + R.z * R.z;
      d.Ahead = R.Dot(dir);
      // A square above 9.000001 has a root above 3.
      near[nearCount] = k;
      nearCount += d.Distance2 <= 9.000001;
      ahead[aheadCount] = k;
      aheadCount += d.Ahead > OldGhi;
    }
    for (int n = 0; n < nearCount; ++n) {
      const DrawnSite& d = drawn[near[n]];
      if (std::sqrt(d.Distance2) <= 3.0) NeighbourPoints.Add(d.Q + offset);
    }
    for (int n = 0; n < aheadCount; ++n) {
      const DrawnSite& d = drawn[ahead[n]];
      const double s = d.Ahead;
      if (s > windowEnd) continue;
      const double distance = std::sqrt(d.Distance2);
      const double p2 = distance * distance - s * s;
      if (p2 >= Radius2Search) {
        if (p2 < minP2) {
          minP2 = p2;
          missDistance = s;
          TakeDrawn(missSite, d);
        }
        continue;
      }
      const Vector absolute = d.Q + offset;
      const double depth = SurfaceMatrix.Row0(absolute.x, absolute.y, absolute.z);
      if (depth < front || depth > back) continue;
      if (s < s0) {
        s0 = s;
        p0Square = p2;
        windowEnd = s0 + SimultaneousDistance;
        TakeDrawn(ScratchSite, d);
      }
      // The candidate record: the site as drawn, its position before the displacement
      // as the origin, the other fields those of a default particle.
      Particle& record = candidates.AddNew();
      TakeDrawn(record.Site, d);
      record.Org = d.Node->Data.Pos;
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
        candidates.Remove(node);
      }
      node = next;
    }
  }
  if (candidates.Count == 0) {
    particle.Ghi = missDistance != 4096.0 ? missDistance : GhiLimit;
    ScratchSite = missSite;
  }
  minImpact2 = minP2;
  return candidates.Count;
}
