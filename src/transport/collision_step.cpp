// The collision step: partners, electronic losses, energy balance, recoils and the move
// of the particle to the end of the step.
#include <algorithm>
#include <string>

#include "core/fatal.h"
#include "core/notice.h"
#include "physics/inel.h"
#include "target/edt3d.h"
#include "transport/binary_collision.h"
#include "transport/damage.h"
#include "transport/target.h"

// Sum of the kept partner counts over the steps that had partners.
long double NSimMean = 0.0L;

int Target::Collide(List<Particle>& results, List<Particle>& ions, BinaryCollision& collider,
                    const EDT& density, const Layer& layer) {
  Current = ions.Begin->Data;
  double momentum2, energyShare, auxSum;
  Vector direction, advance;
  const int kept = Phase1(collider, momentum2, energyShare, auxSum, direction, advance);
  if (kept == 0) {
    Partners.DeleteAll();  // the records of a step without partners must not linger
    return -1;
  }
  NSimMean += kept;

  // The energy that goes with the new momentum; the local losses of the kept partners
  // and the non-local loss along the advance.
  const double E1 = momentum2 * Current.Energy;
  const double L = advance.Length();
  // The unit direction of the advance; a zero advance passes the zero vector.
  const EDT::CellPath cell = CellFrame.Path(Current, L != 0 ? advance / L : advance);
  const double electronic =
      Inel::StepLoss(Current, Partners, density, E1, advance, direction, cell);
  const long double f = EnergyBalance(momentum2, energyShare, electronic);
  MakeRecoils(ions, f, layer);
  Makecollision(results, ions, advance, direction);
  Partners.DeleteAll();
  return kept;
}

// Energies are in units of E0: the projectile momentum2, the recoils energyShare, and the
// electronic loss electronic / E0. f scales them so they add up to 1. For example, 0.8, 0.3 and 0
// give f = 1/1.1, a loss of 0.273 E0 and a new energy of 0.727 E0.
long double Target::EnergyBalance(double momentum2, double energyShare, double electronic) {
  const long double E0 = Current.Energy;
  long double f = 1.0L / (momentum2 + energyShare + electronic / E0);
  const long double lost = electronic * f + energyShare * f * E0;
  if (!(lost > E0)) {
    NewState.Energy = static_cast<double>(E0 - lost);
  } else {
    // The projectile stops, and f shrinks so that the recoils and the electronic loss share
    // exactly E0.
    f = f * (E0 / lost);
    NewState.Energy = 0.0;
  }
  return f;
}

void Target::MakeRecoils(List<Particle>& ions, long double f, const Layer& layer) {
  const double E0 = Current.Energy;
  const double w = Current.Weight;
  // NewState.Abs still holds the step's start here, since Makecollision moves it afterwards.
  const double depth = SurfaceMatrix.Row0(NewState.Abs.x, NewState.Abs.y, NewState.Abs.z);
  for (auto* node = Partners.Begin; node; node = node->Next) {
    Particle& partner = node->Data;
    if (partner.Site.Species == 0) continue;
    const double T = static_cast<double>(partner.Energy * f * E0);
    partner.Energy = T;
    partner.Dir = partner.Dir.Unit();
    // The lattice builder numbers basis sites from 0; the layer's list counts from 1.
    const int basis = partner.Site.Basis + 1;
    Assert(basis >= 1 && basis <= layer.Sites.Count);
    auto* site = layer.Sites.Begin;
    // Walk to the basis-th site of the layer's list.
    for (int n = 1; n < basis; ++n) site = site->Next;
    const double Ed = partner.Site.Species == partner.Site.SpeciesA ? site->Data.Energy1
                                                                    : site->Data.Energy2;
    // A recoil at or below its displacement energy plus StopEnergy is only recorded as damage and
    // is not followed.
    if (!(T > Ed + StopEnergy)) {
      Damage.Add(depth, T * w, 'I', w);
      continue;
    }
    Fold(partner.Site.Pos);
    partner.Energy = T - Ed;
    partner.Ghi = MinFlight;
    partner.Status = SECONDARY_PROJ;
    partner.Weight = w;
    Damage.Add(depth, T * w, 'B', w);
    ions.Add(partner);
  }
}

void Target::Makecollision(List<Particle>& results, List<Particle>& ions, const Vector& advance,
                           const Vector& direction) {
  const double t = advance.Dot(Current.Dir);
  // The part of the old clear distance Ghi beyond the advance, projected on the new direction and
  // never negative.
  double extra = t < Current.Ghi ? (Current.Ghi - t) * Current.Dir.Dot(direction) : 0.0;
  extra = std::max(0.0, extra);

  NewState.Dir = direction;
  NewState.Abs = Current.Abs + advance;
  NewState.Site.Pos = Current.Site.Pos + advance;
  Fold(NewState.Site.Pos);
  StepEnd = NewState.Abs;
  LastStepKnown = true;
  // Starting at -2 means that with no kept partner ahead, Ghi falls back to MinFlight.
  double far = -2.0;
  for (auto* node = Partners.Begin; node; node = node->Next)
    if (node->Data.Site.Species != 0)
      far = std::max(far, (node->Data.Org - NewState.Abs).Dot(direction));
  NewState.FreeFlights = 0;
  NewState.Ghi = extra + std::max(MinFlight, far);
  NewState.Collisions += 1;
  NewState.Path += advance.Length();

  // A particle that still moves replaces the head of the ion stack. A stopped one becomes
  // implanted or interstitial, moves to results and leaves the head; an unexpected status is only
  // reported.
  if (NewState.Energy > StopEnergy) {
    ions.Begin->Data = NewState;
    return;
  }
  if (NewState.Status == PROJECTILE) {
    NewState.Status = IMPLANTED_ION;
  } else if (NewState.Status == SECONDARY_PROJ) {
    NewState.Status = INTERSTITIAL;
  } else {
    Notice("# Error: Target::Makecollision, Wrong status " +
           std::string(StatusName(NewState.Status)) + " " +
           std::to_string(static_cast<int>(NewState.Status)) + "\n");
  }
  results.Add(NewState);
  ions.Delete(1);
}
