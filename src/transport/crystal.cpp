// The partner search of the working crystal: fresh species and thermal displacements of
// every working site, the neighbour points of the electronic loss, and the collision
// candidates ahead of the moving particle; and the rotation of the working sites.
#include "target/crystal.h"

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

// One signed thermal displacement: a magnitude from the quantile table at a uniform
// draw u (entry trunc(u x 2048), that is the draw's 24 bits shifted by 13), then a sign.
inline double Displacement(Ranmar& rng, double amplitude) {
  static_assert(ThermalQuantiles == 1 << 11);
  const double magnitude = ThermalTable[rng.DrawInteger() >> 13] * amplitude;
  return ThermalSigns.Next() >= 1073741823 ? magnitude : -magnitude;
}

// The candidate record of a displaced site: the site with its drawn species and
// displaced position, and the position before the displacement as its origin.
Particle CandidateRecord(const LatticeSite& displaced, const Vector& origin) {
  Particle record;
  record.Site = displaced;
  record.Org = origin;
  return record;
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
  minImpact2 = 4096.0;
  double missDistance = 4096.0;
  LatticeSite missSite;
  double s0 = 4096.0, p0Square = 4096.0, windowEnd = 4096.0;
  const double OldGhi = particle.Ghi + GeometryTolerance;
  // The failure message names the check as written.
  // clang-format off
  Assert(OldGhi>=GhiLimit);
  // clang-format on
  const Vector P = particle.Site.Pos;
  const Vector& dir = particle.Dir;
  const Vector offset = particle.Abs - P;
  NeighbourPoints.DeleteAll();
  List<Particle>& candidates = target.Candidates;

  for (auto* node = Sites.Begin; node; node = node->Next) {
    const LatticeSite& site = node->Data;
    const std::uint8_t species = rng.Draw() < site.FractionA ? site.SpeciesA : site.SpeciesB;
    const double amplitude = ThermalTable[ThermalQuantiles + species];
    const double dx = Displacement(rng, amplitude);
    const double dy = Displacement(rng, amplitude);
    const double dz = Displacement(rng, amplitude);
    const Vector Q = site.Pos + Vector(dx, dy, dz);
    const Vector R = Q - P;
    const double d = R.Length();
    if (d <= 3.0) NeighbourPoints.Add(Q + offset);
    const double s = R.Dot(dir);
    if (s <= OldGhi || s > windowEnd) continue;
    const double p2 = d * d - s * s;
    // The site as drawn for this step; built only for the few sites ahead.
    auto displaced = [&] {
      LatticeSite drawn = site;
      drawn.Species = species;
      drawn.Pos = Q;
      return drawn;
    };
    if (p2 >= Radius2Search) {
      if (p2 < minImpact2) {
        minImpact2 = p2;
        missDistance = s;
        missSite = displaced();
      }
      continue;
    }
    const Vector absolute = Q + offset;
    const double depth = SurfaceMatrix.Row0(absolute.x, absolute.y, absolute.z);
    if (depth < front || depth > back) continue;
    if (s < s0) {
      s0 = s;
      p0Square = p2;
      windowEnd = s0 + SimultaneousDistance;
      ScratchSite = displaced();
    }
    candidates.Add(CandidateRecord(displaced(), site.Pos));
  }

  if (candidates.Count > 0) {
    minImpact2 = p0Square;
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
        if (p2 < minImpact2) minImpact2 = p2;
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
  return candidates.Count;
}
