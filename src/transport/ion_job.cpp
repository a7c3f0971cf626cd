// One ion job: the beam set-up, then steps of the head of the ion stack (splitting,
// re-orientation, layer changes, partner search, collision step or free flight, step
// and depth limits) until nothing is left to follow.
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "config/layer.h"
#include "core/fatal.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace {
double DepthOf(const Particle& particle) {
  return SurfaceMatrix.Row0(particle.Abs.x, particle.Abs.y, particle.Abs.z);
}

// The head is split in two halves when it passes its next backward or forward zone.
void SplitProjectile(Simulator& sim) {
  Particle& particle = sim.CurrentParticle;
  const SimulatorParameters& p = sim.Parameters;
  Assert(particle.Site.Species >= 1 && particle.Site.Species < SpeciesSlots);
  const Hist& zones = SpeciesHistograms[particle.Site.Species];
  const int Z = zones.Zones;
  const double d = DepthOf(particle);
  auto split = [&] {
    particle.Weight *= 0.5;
    sim.IonStack.Begin->Data = particle;
    sim.IonStack.InsertAt(1, particle);
  };
  if (p.pE * p.Energy > particle.Energy) {
    const int b = particle.SplitLevelBack;
    if (b > -Z && Z != 0 &&
        d < zones.MinSampleDepth +
                (zones.MaxSampleDepth - zones.MinSampleDepth) * p.pX * (b / Z + 1)) {
      particle.SplitLevelBack = static_cast<std::int16_t>(b - 1);
      split();
    }
  }
  const double v = p.REType != 0 ? particle.Path : d;
  const int l = particle.SplitLevel;
  if (l < Z && zones.ZoneDepth[l] < v) {
    particle.SplitLevel = static_cast<std::int16_t>(l + 1);
    split();
  }
}

// Whether the accumulated damage at the particle's depth (single precision) makes the
// material there amorphized for this step: its share of the amorphization density above
// the draw r. The profile is widened to the depth first.
bool DamageAmorphizes(double depthOfParticle, double r) {
  VarHst& profile = Damage.Profile;
  const float depth = static_cast<float>(depthOfParticle);
  if (!(depth >= 0.0f)) return false;  // above the surface (or not a number)
  float bin = std::trunc(depth * (1.0f / profile.mAncho));
  if (bin > VarHstBins - 1) {
    // The growth rule, judged on the single-precision bin itself.
    const float newMax = (bin + 2.0f) * profile.mAncho;
    if (!std::isfinite(newMax)) return false;
    profile.Rescale(profile.Min, newMax);
    bin = std::min<float>(std::trunc(depth * (1.0f / profile.mAncho)), VarHstBins - 1);
  }
  return profile.Bins[static_cast<int>(bin)] / Damage.AmorphizationDensity > r;
}

// The orientation of the working crystal for the step. Amorphous material (an amorphous
// layer, or a crystal or grain that the damage draw finds amorphized) is turned after
// every collision step of the particle that made it (TurnAmorphousCell), and keeps its
// turn otherwise; for any other particle the searched space of the last turn no longer
// holds. A crystal or grain that the damage turned gets its own orientation back at the
// first step that finds it crystalline: a turn undone after one step would turn
// amorphized material twice a step.
void OrientForStep(Simulator& sim, bool amorphized) {
  SimulatorParameters& p = sim.Parameters;
  Crystal& crystal = sim.CurrentCrystal;
  Target& engine = sim.Engine;
  const Particle& particle = sim.CurrentParticle;
  const bool amorphousLayer = sim.CurrentLayer.Amorphous == 2;
  if (amorphousLayer || amorphized) {
    if (!engine.MadeLastStep(particle)) {
      engine.KnownActive = false;
    } else if (particle.FreeFlights == 0 && particle.Collisions > 0) {
      TurnAmorphousCell(sim);
      if (!amorphousLayer) p.Rotated = 1;
    }
    return;
  }
  engine.KnownActive = false;
  if (p.Rotated) {
    crystal.Restore();
    p.Rotated = 0;
    // The particle re-enters the crystal where its absolute position lies, so that the
    // crystal's electron-density table, read at absolute positions, is read where it
    // is in the lattice (a turn made its cell coordinates relative to the turn's centre).
    if (!crystal.HasGrain) {
      sim.CurrentParticle.Site.Pos = CellPosition(sim, sim.CurrentParticle.Abs);
      sim.IonStack.Begin->Data = sim.CurrentParticle;
    }
  }
}

// Split zones placed from too few ions can lie so shallow that every copy passes every
// zone: the copies of one job then double without end. A job that holds more particles
// than any sound set of zones makes ends the run instead of the slave's memory.
void CheckSplitCopies(const Simulator& sim) {
  if (sim.IonStack.Count + sim.ResultList.Count <= MaxJobParticles) return;
  const SimulatorParameters& p = sim.Parameters;
  Fatal(ExitStatus::BadRareEvent,
        "# Error: SimulateIon, one job has made more than " + std::to_string(MaxJobParticles) +
            " particles by rare-event splitting (RareEvent " + std::to_string(p.RareEvent) +
            ", REThreshold " + std::to_string(p.REThreshold) + ", REInterval " +
            std::to_string(p.REInterval) +
            "): the split zones lie too shallow for its copies; raise REThreshold or lower "
            "RareEvent\n");
}

bool Contains(const Layer& layer, double depth) {
  return layer.XMin <= depth && depth < layer.XMax;
}

// An atom that stops above the surface has left the target: it is back-scattered (a
// recoil sputtered), however close to the surface it stopped, and never implanted.
void MarkAboveSurface(Particle& record, double front) {
  if (!(DepthOf(record) < front)) return;
  if (record.Status == IMPLANTED_ION) record.Status = BACK_SCATTERED;
  if (record.Status == INTERSTITIAL) record.Status = SPUTTERED;
}

void Finish(Simulator& sim, ParticleStatus status) {
  Particle& head = sim.IonStack.Begin->Data;
  head.Status = status;
  sim.ResultList.Add(head);
  sim.IonStack.Delete(1);
}
}  // namespace

void MakeLayerCurrent(Simulator& sim, double depth) {
  CurrentLayerIndex = 0;
  auto* built = sim.TargetLayers.Built.Begin;
  for (auto* layer = Layers.Begin; layer && built;
       layer = layer->Next, built = built->Next, ++CurrentLayerIndex) {
    if (!Contains(layer->Data, depth)) continue;
    sim.CurrentLayer = layer->Data;
    sim.CurrentCrystal.MakeWorkingCopy(built->Data);
    sim.Parameters.Rotated = 0;  // the copy is in the layer's own orientation
    sim.Engine.LastStepKnown = false;
    sim.Engine.KnownActive = false;
    sim.Engine.Period = sim.CurrentCrystal.Lattice;
    sim.Engine.HalfPeriod = sim.CurrentCrystal.Lattice * 0.5;
    CurrentRS0 = LayerRS0[CurrentLayerIndex];
    return;
  }
  // One message, so that a slave's master prints it whole.
  std::ostringstream message;
  message << "MAIN.CPP: No layers found at ";
  PrintVector(message, SurfaceMatrix.Apply(sim.CurrentParticle.Abs)) << "\n";
  Fatal(ExitStatus::NoLayerAtDepth, message.str());
}

bool StepIon(Simulator& sim) {
  SimulatorParameters& p = sim.Parameters;
  Target& engine = sim.Engine;
  Crystal& crystal = sim.CurrentCrystal;
  LayerStack& target = sim.TargetLayers;
  sim.CurrentParticle = sim.IonStack.Begin->Data;
  const Particle atStart = sim.CurrentParticle;
  p.CurrentSpecies = atStart.Site.Species;

  if (atStart.Status != PROJECTILE && p.LevelOfSimulation == 1) {
    sim.IonStack.DeleteAll();
    crystal.Restore();
    p.Rotated = 0;
    return false;
  }
  if (atStart.Status == PROJECTILE) {
    SplitProjectile(sim);
    CheckSplitCopies(sim);
  }

  const double r = sim.Rng.Draw();
  const bool amorphized = DamageAmorphizes(DepthOf(sim.CurrentParticle), r);

  const double depth = DepthOf(sim.IonStack.Begin->Data);
  if (depth > p.MaxDepth) {
    Finish(sim, ION_NOT_FOLLOWED);
  } else {
    if (target.FrontSurface < depth && depth < target.BackSurface &&
        !Contains(sim.CurrentLayer, depth)) {
      MakeLayerCurrent(sim, depth);
      // The particle enters the layer's lattice where its absolute position lies: its
      // cell coordinates belonged to the layer it left (and to that layer's last turn).
      sim.CurrentParticle.Site.Pos = CellPosition(sim, sim.CurrentParticle.Abs);
      sim.IonStack.Begin->Data = sim.CurrentParticle;
      // Every entry into a polycrystalline layer meets a grain of its own.
      if (sim.CurrentLayer.Amorphous == 1) DrawGrain(sim);
    }
    OrientForStep(sim, amorphized);
    engine.CellFrame = crystal.Frame;

    p.TargetsFound = crystal.FindTargets(engine, sim.CurrentParticle, p.MinImpact2, sim.Rng,
                                         target.FrontSurface, target.BackSurface);
    sim.IonStack.Begin->Data = sim.CurrentParticle;
    const int recordsBefore = sim.ResultList.Count;
    const bool collide = p.TargetsFound > 0 && engine.Candidates.Begin->Data.Site.Species != 0 &&
                         engine.Collide(sim.ResultList, sim.IonStack, sim.Collider,
                                        crystal.Density3D, sim.CurrentLayer) != -1;
    if (!collide)
      engine.IncrementPosition(sim.ResultList, sim.IonStack, target.FrontSurface,
                               target.BackSurface, crystal.Density3D);
    engine.Candidates.DeleteAll();

    const bool inFlight = sim.ResultList.Count == recordsBefore;
    if (!inFlight) MarkAboveSurface(sim.ResultList.End->Data, target.FrontSurface);
    if (inFlight && (atStart.Collisions > static_cast<std::uint32_t>(p.MaxIterationsPerImplant) ||
                     atStart.FreeFlights > static_cast<std::uint32_t>(p.MaxFreeFlights)))
      Finish(sim, atStart.Status == PROJECTILE ? ION_NOT_FOLLOWED : NOT_FOLLOWED);
  }
  return true;
}

void StartIon(Simulator& sim) {
  sim.ResultList.DeleteAll();
  sim.Engine.PreviousPartners.DeleteAll();
  // A turn of amorphized material that the last job left is not carried into this one.
  if (sim.Parameters.Rotated) {
    sim.CurrentCrystal.Restore();
    sim.Parameters.Rotated = 0;
  }
  sim.Engine.LastStepKnown = false;
  sim.Engine.KnownActive = false;
  SetUpIon(sim);
}

void SimulateIon(Simulator& sim) {
  StartIon(sim);
  while (sim.IonStack.Count > 0 && StepIon(sim)) {
  }
}
