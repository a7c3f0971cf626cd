/*
 * Works out the binary collisions of one step. Target::Phase1 drops candidates that were partners
 * in the last step and runs Compute once per remaining candidate. It keeps only those whose
 * collision distance lies within Window of the nearest, and sums their energy shares, recoil
 * momenta and Aux values into the outgoing direction and the advance. Partners is filled in the
 * order of Candidates, so the second loop walks both lists side by side.
 */
#include "transport/binary_collision.h"

#include <algorithm>
#include <cmath>

#include "config/atom.h"
#include "core/fatal.h"
#include "core/hot_path.h"
#include "transport/target.h"

// Counts candidates skipped because they were partners in the last step, here and in the partner
// search.
int RepeatedPartners = 0;

namespace {
double Chop(double component) { return std::fabs(component) < GeometryTolerance ? 0.0 : component; }
}  // namespace

HotPath void BinaryCollision::Compute(Particle& A, Particle& B, double& nearest, double& sum5,
                                      double& sum6) {
  Q5 = 0.0;
  ProjectileSpecies = A.Site.Species;
  TargetSpecies = B.Site.Species;
  TargetPos = B.Site.Pos;
  ProjectilePos = A.Site.Pos;
  Dir = A.Dir;
  E = A.Energy;
  R = TargetPos - ProjectilePos;
  S = Dir.Dot(R);
  // A site exactly on the path must not turn rounding into a negative square.
  P = std::sqrt(std::max(0.0, R.Dot(R) - S * S));
  // A site beside or behind the particle still gets a positive distance along the path, 1e-05,
  // before q0 is added.
  if (S <= 0.0) S = 1e-05;

  double q0, q1, q2, q3, q4, q5, q6;
  // From the usage below: S + q0 is the collision distance, q1 the shift of the recoil's start, q2
  // a cosine, q3 the projectile's new energy, q4 the energy transfer; q5 and q6 are only summed.
  Tables.Lookup(ProjectileSpecies, TargetSpecies, E, P, q0, q1, q2, q3, q4, q5, q6);
  const double shift = std::max(GeometryTolerance, q1);
  const double c = std::clamp(q2, -1.0, 1.0);
  const double sine = std::sqrt(1.0 - c * c);
  const double d = S + q0;
  nearest = std::min(nearest, d);
  // (R - S Dir) / P is the unit vector across the path toward the site, so u = c Dir + sine times
  // that vector. With P near zero there is no such vector and Dir is used.
  const Vector u = P > 1e-07 ? Dir * (c - S * sine / P) + R * (sine / P) : Dir;
  const double share = q4 / E;
  // With p = sqrt(2 M E), the ratio of recoil to projectile momentum is sqrt(M_T T / (M_P E)),
  // with share = T / E.
  const double k =
      std::sqrt(SpeciesNumber(TargetSpecies).W * share / SpeciesNumber(ProjectileSpecies).W);

  B.Energy = share;
  B.Ghi = d;
  const Vector momentum = u * k;
  B.Dir = Vector(Chop(momentum.x), Chop(momentum.y), Chop(momentum.z));
  B.ImpactParameter = P;
  B.Site.Pos = TargetPos + Dir * shift;
  B.Aux = Q5;

  A.Energy = q3;
  A.Site.Pos = ProjectilePos + Dir * d;
  A.ImpactParameter = P;
  sum5 += q5;
  sum6 += q6;
}

HotPath int Target::Phase1(BinaryCollision& collider, double& momentum2, double& energyShare,
                           double& auxSum, Vector& direction, Vector& advance) {
  // Absolute minus cell position; Org + offset gives the absolute place used to match previous
  // partners.
  const Vector offset = Current.Abs - Current.Site.Pos;

  if (PreviousPartners.Count > 0) {
    auto* node = Candidates.Begin;
    while (node) {
      auto* next = node->Next;
      if (IsPreviousPartner(node->Data.Org + offset)) {
        Candidates.Remove(node);
        ++RepeatedPartners;
      }
      node = next;
    }
  }
  if (Candidates.Count == 0) return 0;

  double sum5 = 0.0, sum6 = 0.0;
  double nearest = 1e10;
  for (auto* node = Candidates.Begin; node; node = node->Next) {
    Particle& partner = Partners.AddNew();
    partner = node->Data;
    partner.Org = partner.Site.Pos + offset;
    // Each collision starts from the particle as it was at the step's start.
    NewState = Current;
    collider.Compute(NewState, partner, nearest, sum5, sum6);
    partner.Abs = partner.Site.Pos + offset;
  }
  int kept = Partners.Count;
  // From here on only this step's kept partners are remembered.
  PreviousPartners.DeleteAll();

  const double reach = nearest + Window;
  // For example, nearest 1.0 and Window 0.5 give reach 1.5, widened by a relative
  // GeometryTolerance.
  const double threshold = reach + std::fabs(GeometryTolerance * reach);
  energyShare = 0.0;
  auxSum = 0.0;
  Vector momentum(0.0, 0.0, 0.0);
  double farthest = -1e10;
  auto* candidate = Candidates.Begin;
  for (auto* node = Partners.Begin; node; node = node->Next, candidate = candidate->Next) {
    Particle& partner = node->Data;
    if (!(partner.Ghi < threshold)) {
      LeaveCandidate(candidate->Data.Site, offset);
      // Species 0 marks a dropped partner, which the recoil and move steps skip.
      partner.Site.Species = 0;
      --kept;
      continue;
    }
    PreviousPartners.Add(candidate->Data.Org + offset);
    energyShare += partner.Energy;
    momentum += partner.Dir;
    auxSum += partner.Aux;
    // The farthest kept partner, at its absolute origin, becomes LastPartner.
    if (partner.Ghi > farthest) {
      farthest = partner.Ghi;
      LastPartner = candidate->Data.Site;
      LastPartner.Pos = candidate->Data.Org + offset;
    }
  }
  // The incoming unit momentum minus the recoils' momenta; its squared length is the projectile's
  // energy fraction before the losses.
  Vector outgoing = Current.Dir - momentum;
  outgoing = Vector(Chop(outgoing.x), Chop(outgoing.y), Chop(outgoing.z));
  momentum2 = outgoing.Dot(outgoing);
  const double length = std::sqrt(momentum2);
  direction = length != 0.0 ? outgoing / length : outgoing;
  advance = Current.Dir * farthest;
  return kept;
}
