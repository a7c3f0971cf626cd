/*
 * Carries out one free flight of the head of the ion stack. The flight is raised to MinFlight at
 * least, and the absolute and cell positions both advance. The cell position is folded back into
 * the crystal cell, turned or not. The depth of the new absolute position then decides whether the
 * particle leaves through the front or back, stops after its electronic loss, or flies on.
 * SetParameters must run first, since Period, HalfPeriod and MinFlight come from it. A particle
 * that leaves or stops moves from the ion stack to the result list.
 */
#include "transport/target.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "config/atom.h"
#include "core/fatal.h"
#include "core/notice.h"
#include "target/edt3d.h"

namespace {
// The cast truncates toward zero, so one call moves c by at most one period: with half 2.7155 and
// period 5.431, c = 4 gives 4 / 2.7155 = 1.47 → 1 and 4 - 5.431 = -1.431; c = 2 is left as it is.
double FoldComponent(double c, double half, double period) {
  return c - static_cast<std::int32_t>(c / half) * period;
}

// Only reports the status name and number; the caller still files the particle in the result list.
void WrongStatus(const char* text, const Particle& particle) {
  Notice(text + std::string(StatusName(particle.Status)) + " " +
         std::to_string(static_cast<int>(particle.Status)) + "\n");
}
}  // namespace

void FoldIntoCell(Vector& p, const Vector& period, const Vector& half) {
  p.x = FoldComponent(p.x, half.x, period.x);
  p.y = FoldComponent(p.y, half.y, period.y);
  p.z = FoldComponent(p.z, half.z, period.z);
}

void Target::SetParameters(Vector lattice, double interactionRadius, double ghiLimit,
                           double thresholdEnergy, double window) {
  // A null lattice vector falls back to 5.431 on each axis, and HalfPeriod follows whichever
  // period is used.
  Period = lattice == NullVector ? Vector(5.431, 5.431, 5.431) : lattice;
  HalfPeriod = Period * 0.5;
  InteractionRadius = interactionRadius;
  StopEnergy = thresholdEnergy;
  Window = window;
  MinFlight = ghiLimit + GeometryTolerance;
}

void Target::Fold(Vector& p) const {
  // Without a turned cell the fold works on the axes of the cell position directly.
  if (!CellFrame.FoldsTurned) {
    FoldIntoCell(p, Period, HalfPeriod);
    return;
  }
  // Into the turned cell: the position turned back (the turn is a rotation, its inverse
  // its transpose), folded, and turned again when the fold moved it.
  const Matrix& M = CellFrame.Turn;
  Vector q = M.ApplyTransposed(p);
  const Vector unfolded = q;
  FoldIntoCell(q, Period, HalfPeriod);
  // A position the fold left in place is kept as given, so turning it back and forth adds no
  // rounding.
  if (q == unfolded) return;
  p = M.Apply(q);
}

void Target::IncrementPosition(List<Particle>& results, List<Particle>& ions, double front,
                               double back, const EDT& density) {
  // The state before the flight is kept, because the electronic loss is worked out from its
  // position and energy.
  const Particle before = ions.Begin->Data;
  Particle p = before;
  if (p.Ghi < MinFlight) p.Ghi = MinFlight;
  const Vector d = p.Dir * p.Ghi;
  p.FreeFlights += 1;
  p.Abs += d;
  p.Site.Pos += d;
  Fold(p.Site.Pos);
  p.Path += d.Length();
  // Lets MadeLastStep recognise this particle where the flight left it.
  StepEnd = p.Abs;
  LastStepKnown = true;
  const double depth = SurfaceMatrix.Row0(p.Abs.x, p.Abs.y, p.Abs.z);
  ions.Begin->Data = p;

  // A particle with ImpactParameter 0 is never back-scattered or sputtered here; in front of the
  // target it falls through to the energy-loss branch.
  if (depth < front - InteractionRadius && p.ImpactParameter != 0.0) {
    if (p.Status == PROJECTILE) {
      p.Status = BACK_SCATTERED;
    } else if (p.Status == SECONDARY_PROJ) {
      p.Status = SPUTTERED;
    } else {
      WrongStatus("# Error: Target::IncrementPosition1, Wrong status ", p);
    }
  } else if (depth > back + InteractionRadius) {
    if (p.Status == PROJECTILE) {
      p.Status = OUTSIDE_ION;
    } else if (p.Status == SECONDARY_PROJ) {
      p.Status = OUTSIDE_ATOM;
    } else {
      WrongStatus("Error: Target::IncrementPosition2, Wrong status ", p);
    }
  } else {
    p.Energy -= static_cast<double>(ElectronicLoss(density, before, p.Energy, d));
    // Above StopEnergy the moved particle stays at the head of the stack with its reduced energy;
    // otherwise a recoil becomes INTERSTITIAL and an ion IMPLANTED_ION.
    if (p.Energy > StopEnergy) {
      ions.Begin->Data = p;
      return;
    }
    if (p.Status == SECONDARY_PROJ) {
      p.Status = INTERSTITIAL;
    } else if (p.Status == PROJECTILE) {
      p.Status = IMPLANTED_ION;
    } else {
      WrongStatus("# Error: Target::IncrementPosition, Wrong status ", p);
    }
  }
  // Reached by every particle that left or stopped, including one with a wrong status.
  results.Add(p);
  ions.Delete(1);
}

long double Target::ElectronicLoss(const EDT& density, const Particle& start, double energy,
                                   const Vector& segment) {
  // Species 0 and 1 both take the first entry.
  const AtomSpecies& species = SpeciesNumber(std::max<int>(1, start.Site.Species));
  const double L = segment.Length();
  // A zero-length segment keeps the null vector rather than dividing by zero.
  const Vector u = L != 0.0 ? segment / L : segment;
  return density.EnergyLoss(species.Z, species.W, start.Abs, u, start.Energy, energy, L, 0,
                            CellFrame.Path(start, u));
}
