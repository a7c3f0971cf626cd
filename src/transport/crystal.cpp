// The partner search of the working crystal: fresh species and thermal displacements of
// every working site, the neighbour points of the electronic loss, and the collision
// candidates ahead of the moving particle; and the rotation of the working sites.
#include "target/crystal.h"

#include <cmath>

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
// draw u (entry trunc(u x 2048): the draw's 24 bits shifted by 13), then the sign.
inline double Displacement(int draw, int sign, double amplitude) {
  static_assert(ThermalQuantiles == 1 << 11);
  const double magnitude = ThermalTable[draw >> 13] * amplitude;
  return sign >= 1073741823 ? magnitude : -magnitude;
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

  // Every site takes the draws u1 (species), u2, u3, u4 (magnitudes) in this order from
  // the generator and three signs from the sign sequence, drawn a batch of sites at a
  // time; the two sources are independent, so the order within each is all that counts.
  int draws[4 * SitesPerBatch];
  int signs[3 * SitesPerBatch];
  int batchLeft = 0;
  const int* u = draws;
  const int* sign = signs;
  int sitesLeft = Sites.Count;
  for (auto* node = Sites.Begin; node; node = node->Next, u += 4, sign += 3, --batchLeft) {
    if (batchLeft == 0) {
      batchLeft = sitesLeft < SitesPerBatch ? sitesLeft : SitesPerBatch;
      sitesLeft -= batchLeft;
      rng.DrawIntegers(draws, 4 * batchLeft);
      ThermalSigns.NextMany(signs, 3 * batchLeft);
      u = draws;
      sign = signs;
    }
    const LatticeSite& site = node->Data;
    const double u1 = u[0] * Ranmar::Unit;
    const std::uint8_t species = u1 < site.FractionA ? site.SpeciesA : site.SpeciesB;
    const double amplitude = ThermalTable[ThermalQuantiles + species];
    const double dx = Displacement(u[1], sign[0], amplitude);
    const double dy = Displacement(u[2], sign[1], amplitude);
    const double dz = Displacement(u[3], sign[2], amplitude);
    const Vector Q = site.Pos + Vector(dx, dy, dz);
    const Vector R = Q - P;
    // |R| only where it is needed; a square above 9.000001 has a root above 3.
    const double d2 = R.x * R.x + R.y * R.y + R.z * R.z;
    if (d2 <= 9.000001 && std::sqrt(d2) <= 3.0) NeighbourPoints.Add(Q + offset);
    const double s = R.Dot(dir);
    if (s <= OldGhi || s > windowEnd) continue;
    const double d = std::sqrt(d2);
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
