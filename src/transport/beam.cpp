// The beam set-up of a job: divergence, start point on the implant window, energy
// spread, the atoms of the projectile, and the grain of a polycrystalline layer.
#include <cmath>
#include <numbers>

#include "config/atom.h"
#include "config/checks.h"
#include "core/fatal.h"
#include "transport/simulator.h"

namespace {
Vector Cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
}  // namespace

int RandomDivergence(Ranmar& rng, Vector& d, int DivType, double Divergence) {
  const double f = (DivType == 1 || DivType == 2) ? 0.707106781 : 1.0;
  const double thetaMax = Divergence * f * std::numbers::pi / 180.0;
  const double c0 = std::cos(thetaMax);
  const double w = 1.0 - c0;

  double x, y;
  do {
    x = rng.Draw();
    y = rng.Draw();
  } while (x * x + y * y > 1.0 || x * x + y * y == 0.0);
  const double C = (x * x - y * y) / (x * x + y * y);
  double S = 2.0 * x * y / (x * x + y * y);
  if (rng.Draw() > 0.5) S = -S;

  double t = 0.0;
  if (DivType == 0) {
    t = rng.Draw();
  } else if (DivType == 1) {
    for (;;) {
      const double g = std::cos((2.0 * rng.Draw() - 1.0) * std::numbers::pi);
      if (2.0 * rng.Draw() <= 1.0 + g) {
        t = g;
        break;
      }
    }
  }
  const double cosTheta = t * w + c0;
  const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));

  const Vector e = 1.0 - std::fabs(d.x) >= 1e-06 ? Vector(1.0, 0.0, 0.0) : Vector(0.0, 0.0, 1.0);
  const Vector Q = Cross(e, d);
  const Vector A = d * d.Dot(e) - e;
  d = (d * cosTheta + (Q * (C / Q.Length()) + A * (S / A.Length())) * sinTheta).Unit();
  return DivType;
}

double GaussianEnergy(Ranmar& rng, double energy, double sigma) {
  // Cut at GaussianReach standard deviations and at 0 eV, so that no ion leaves the
  // energies that the start-up checked.
  Assert(energy > 0.0);
  const double bound = GaussianReach * std::fabs(sigma);
  double E;
  do {
    double g1, g2, s;
    do {
      g1 = 2.0 * rng.Draw() - 1.0;
      g2 = 2.0 * rng.Draw() - 1.0;
      s = g1 * g1 + g2 * g2;
    } while (!(s < 1.0) || s == 0.0);
    E = sigma * g1 * std::sqrt(-2.0 * std::log(s) / s) + energy;
  } while (!(std::fabs(E - energy) <= bound) || !(E > 0.0));
  return E;
}

namespace {
// The centre of a turn: the working site nearest to the current particle; the
// particle's cell coordinates become relative to it, also at the head of the ion stack.
void CentreOnNearestSite(Simulator& sim) {
  Crystal& crystal = sim.CurrentCrystal;
  crystal.ScratchSite = crystal.NearestWorkingSite(sim.CurrentParticle.Site.Pos);
  sim.CurrentParticle.Site.Pos -= crystal.ScratchSite.Pos;
  sim.IonStack.Begin->Data = sim.CurrentParticle;
}
}  // namespace

void TurnAmorphousCell(Simulator& sim) {
  Crystal& crystal = sim.CurrentCrystal;
  Target& engine = sim.Engine;
  Particle& particle = sim.CurrentParticle;
  // The part of the last search's space ahead of the particle: it held no atom but the
  // partners taken and the candidates left there.
  SearchedSpace ahead = engine.LastSearch;
  ahead.From = std::max(ahead.From, (particle.Abs - ahead.Start).Dot(ahead.Dir));
  const Vector centre = engine.LastPartner.Pos;
  crystal.UseShell(engine.LastPartner.Basis);
  crystal.ScratchSite = crystal.Sites.Begin->Data;
  particle.Site.Pos = particle.Abs - centre;
  sim.IonStack.Begin->Data = particle;
  Matrix M;
  bool crowded = true;
  for (int draw = 0; crowded && draw < MaxAmorphousTurnDraws; ++draw) {
    RandomRotation(sim.Rng, M);
    // The other partners first: they turn most crowded draws away, and at less cost.
    crowded = false;
    for (auto* partner = engine.PreviousPartners.Begin; partner && !crowded; partner = partner->Next)
      crowded = (partner->Data - centre).Dot(partner->Data - centre) > 1e-12 &&
                crystal.TurnCrowdsAtom(M, centre, partner->Data);
    crowded = crowded ||
              crystal.TurnPutsSiteIn(M, centre, ahead.Start, ahead.Dir, ahead.From, ahead.To);
  }
  if (crowded) sim.CrowdedTurns += 1;
  crystal.Rotate(M);
  crystal.Frame.FoldsTurned = true;
  sim.Rotations += 1;
  engine.Known = engine.LastSearch;
  engine.KnownActive = true;
  engine.CarriedCount = 0;
  for (int n = 0; n < engine.LeftCount; ++n)
    if (ahead.Holds(engine.Left[n].Pos, crystal.Radius2Search))
      engine.Carried[engine.CarriedCount++] = engine.Left[n];
}

void DrawGrain(Simulator& sim) {
  Crystal& crystal = sim.CurrentCrystal;
  Matrix M;
  RandomRotation(sim.Rng, M);
  CentreOnNearestSite(sim);
  crystal.Rotate(M);
  crystal.Grain = M;
  crystal.HasGrain = true;
  crystal.Frame.FoldsTurned = true;
}

Vector CellPosition(const Simulator& sim, const Vector& absolute) {
  const Vector& L = sim.CurrentCrystal.Lattice;
  const Vector& H = sim.Engine.HalfPeriod;
  auto cell = [](double position, double period, double half) {
    const double c = std::fmod(position, period);
    return c - period * std::trunc(c / half);
  };
  return {cell(absolute.x, L.x, H.x), cell(absolute.y, L.y, H.y), cell(absolute.z, L.z, H.z)};
}

void SetUpIon(Simulator& sim) {
  SimulatorParameters& p = sim.Parameters;
  // The nominal direction is made unit first: the divergence is drawn around it.
  p.BeamDir = p.NominalDir.Unit();
  RandomDivergence(sim.Rng, p.BeamDir, p.DivType, p.Divergence);

  if (p.Randomize != 0) {
    const double u1 = sim.Rng.Draw();
    const double u2 = sim.Rng.Draw();
    p.POS = Vector(0.0, u1 * p.ImpactWinB, u2 * p.ImpactWinA) - p.BeamDir;
  }
  const Vector P = p.POS;
  const Vector c = CellPosition(sim, P);

  if (p.EnergyPercentage != 0.0) p.EnergySigma = p.Energy * p.EnergyPercentage * 0.01;
  double E = p.Energy;
  if (p.EnergySpread == 1) {
    E = (sim.Rng.Draw() - 0.5) * p.EnergySigma + p.Energy;
  } else if (p.EnergySpread == 2) {
    E = GaussianEnergy(sim.Rng, p.Energy, p.EnergySigma);
  }

  int count = 0;
  double mass = 0.0;
  for (; count < N_ATOMS && CurrentProjectiles[count] != 0; ++count) {
    mass += SpeciesNumber(CurrentProjectiles[count]).W;
  }
  p.MoleculeMass = mass;
  p.ProjectileCount = count;
  for (int k = 0; k < count; ++k) {
    const int species = CurrentProjectiles[k];
    p.CurrentSpecies = species;
    const double W = SpeciesNumber(species).W;
    Particle atom(LatticeSite(species, 0, c.x, c.y, c.z, 0, 1.0), P, p.GhiLimit, p.BeamDir,
                  E * W / mass, PROJECTILE, 0.0);
    atom.Weight = p.WEffective;
    sim.CurrentParticle = atom;
    sim.IonStack.InsertAt(1, atom);
  }

  if (sim.CurrentLayer.Amorphous == 1) DrawGrain(sim);
}
