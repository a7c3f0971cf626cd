// Whole ion jobs of boron at 10 keV into silicon in one process: reproducibility,
// statistical weights with and without splitting, layers, channeling, the depth and
// step limits and the level of simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "physics/energy_loss.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/job_harness.h"

namespace {
std::string Input(const std::string& extra) {
  return std::string(BoronSilicon) + "ENERGY 10000 NumberOfImplants 20 Dose 1e13\n" + extra;
}

bool Same(const Particle& a, const Particle& b) {
  return a.Abs == b.Abs && a.Site.Pos == b.Site.Pos && a.Dir == b.Dir && a.Energy == b.Energy &&
         a.Status == b.Status && a.Weight == b.Weight && a.Path == b.Path &&
         a.Collisions == b.Collisions && a.Site.Species == b.Site.Species;
}

std::vector<Particle> Jobs(const std::string& input, int n) {
  JobHarness harness(input, {5, 14});
  return harness.RunJobs(n);
}

TEST(IonJob, SameSeedsSameJobsOtherSeedsOtherJobs) {
  const std::vector<Particle> first = Jobs(Input("Seed1 11 Seed2 22\n"), 6);
  const std::vector<Particle> again = Jobs(Input("Seed1 11 Seed2 22\n"), 6);
  const std::vector<Particle> other = Jobs(Input("Seed1 12 Seed2 22\n"), 6);
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(Same(first[i], again[i])) << i;
  int differ = 0;
  for (size_t i = 0; i < std::min(first.size(), other.size()); ++i)
    differ += !Same(first[i], other[i]);
  EXPECT_GT(differ, 0);
}

TEST(IonJob, WeightIsConservedWithAndWithoutSplitting) {
  for (bool splitting : {false, true}) {
    SCOPED_TRACE(splitting);
    JobHarness harness(Input("Seed1 5 Seed2 6 REType 1\n"), {5, 14});
    Simulator& sim = harness.Sim();
    const double w = sim.Parameters.WEffective;
    if (splitting) {
      // Zones as the master would send them: forward along the path, and backward for
      // slow projectiles near the surface.
      Hist& zones = SpeciesHistograms[1];
      zones.Zones = 3;
      zones.ZoneDepth[0] = 50.0;
      zones.ZoneDepth[1] = 150.0;
      zones.ZoneDepth[2] = 400.0;
      zones.MinSampleDepth = 0.0;
      zones.MaxSampleDepth = 600.0;
      sim.Parameters.pE = 0.5;
      sim.Parameters.pX = 0.5;
    }
    int split = 0;
    for (int job = 0; job < 10; ++job) {
      const std::vector<Particle> records = harness.RunJob();
      double total = 0.0;
      for (const Particle& r : records) {
        total += r.Weight;
        EXPECT_EQ(r.Site.Species, 1);
        // Each split halves the weight: forward levels up, backward levels down.
        EXPECT_EQ(r.Weight, std::ldexp(w, -(r.SplitLevel - r.SplitLevelBack)));
      }
      EXPECT_DOUBLE_EQ(total, w);
      split += records.size() > 1;
      if (!splitting) {
        EXPECT_EQ(records.size(), 1u);
      }
    }
    if (splitting) {
      EXPECT_GT(split, 5);
    }
  }
}

TEST(IonJob, TwoLayersAreCrossedAndTheDeeperOwnsTheBoundary) {
  JobHarness harness(std::string(BoronSilicon) + "XMin 0 XMax 300 NextLayer\n" + BoronSilicon +
                         "XMin 300 XMax 1e9 Amorphous 2\nENERGY 10000 Seed1 3 Seed2 4\n",
                     {5, 14});
  Simulator& sim = harness.Sim();
  ASSERT_EQ(sim.TargetLayers.Built.Count, 2);
  // About 6 % of the ions stop above 28 nm, most channel deeper: 100 jobs meet both.
  int deep = 0, shallow = 0;
  for (int job = 0; job < 100; ++job) {
    const std::vector<Particle> records = harness.RunJob();
    const double depth = DepthOf(records.back());
    if (records.back().Status != IMPLANTED_ION) continue;
    if (depth > 320.0) {
      ++deep;
      EXPECT_EQ(CurrentLayerIndex, 1);
      EXPECT_EQ(sim.CurrentLayer.XMin, 300.0);
      EXPECT_EQ(sim.CurrentLayer.Amorphous, 2);
    } else if (depth < 280.0) {
      ++shallow;
      EXPECT_EQ(CurrentLayerIndex, 0);
    }
  }
  EXPECT_GT(deep, 0);
  EXPECT_GT(shallow, 0);

  struct Case {
    double Depth;
    int Index;
  } cases[] = {{299.999, 0}, {300.0, 1}, {0.0, 0}, {1e8, 1}};
  for (const Case& c : cases) {
    MakeLayerCurrent(sim, c.Depth);
    EXPECT_EQ(CurrentLayerIndex, c.Index) << c.Depth;
    EXPECT_EQ(sim.CurrentLayer.XMin, c.Index ? 300.0 : 0.0);
    EXPECT_EQ(sim.Engine.Period, sim.CurrentCrystal.Lattice);
    EXPECT_EQ(sim.CurrentCrystal.Sites.Count, sim.CurrentCrystal.Shells[0].Count);
  }
  // The process-wide neighbour points go with the exit's destructors: empty them first
  // so that a leak checker sees nothing unreachable.
  NeighbourPoints.DeleteAll();
  EXPECT_EXIT(MakeLayerCurrent(sim, 1e9), testing::ExitedWithCode(405 % 256),
              "MAIN.CPP: No layers found at \\(");
  EXPECT_EXIT(MakeLayerCurrent(sim, -0.5), testing::ExitedWithCode(405 % 256), "No layers found");
}

// The share of implanted ions deeper than the depth.
double Beyond(const std::vector<Particle>& records, double depth) {
  int n = 0, deeper = 0;
  for (const Particle& r : records) {
    if (r.Status != IMPLANTED_ION) continue;
    ++n;
    deeper += DepthOf(r) > depth;
  }
  return n ? double(deeper) / n : 0.0;
}

TEST(IonJob, ChannelingTailInTheCrystalButNotInAnAmorphousLayer) {
  const int ions = 60;
  const std::vector<Particle> amorphous = Jobs(Input("Seed1 8 Seed2 9 Amorphous 2\n"), ions);
  const std::vector<Particle> crystal = Jobs(Input("Seed1 8 Seed2 9\n"), ions);
  const DepthStatistics a = DepthsOf(amorphous, IMPLANTED_ION);
  const DepthStatistics c = DepthsOf(crystal, IMPLANTED_ION);
  std::printf("amorphous %.1f +- %.1f A, <100> crystal %.1f +- %.1f A\n", a.Mean, a.Straggle,
              c.Mean, c.Straggle);
  ASSERT_GT(a.Count, ions * 0.9);
  ASSERT_GT(c.Count, ions * 0.9);
  const double tail = a.Mean + 3.0 * a.Straggle;
  EXPECT_LT(Beyond(amorphous, tail), 0.05);
  EXPECT_GT(Beyond(crystal, tail), 0.2);
  EXPECT_GT(c.Mean, a.Mean * 1.3);
}

TEST(IonJob, LevelOfSimulationAndDepthLimit) {
  // Level 1: only the projectile's record, whatever recoils wait on the stack.
  for (const Particle& r : Jobs(Input("Seed1 1 Seed2 2\n"), 10)) {
    EXPECT_EQ(r.Site.Species, 1);
    EXPECT_NE(r.Status, INTERSTITIAL);
  }
  // Level 2 follows the recoils; beyond MaxDepth any particle is not followed. Tilted
  // off the channel, so that the projectile hits hard near the surface.
  const double limit = 50.0;
  JobHarness harness(Input("Seed1 1 Seed2 2 LevelOfSimulation 2 MaxDepth 50 Tha 7 Phi 20\n"),
                     {5, 14});
  int recoils = 0, deepRecoils = 0, projectiles = 0;
  for (int job = 0; job < 8; ++job) {
    const std::vector<Particle> records = harness.RunJob();
    int projectileRecords = 0;
    for (const Particle& r : records) {
      if (r.Site.Species == 1) ++projectileRecords;
      if (r.Site.Species == 2) ++recoils;
      if (r.Status == ION_NOT_FOLLOWED) {
        EXPECT_GT(DepthOf(r), limit);
        deepRecoils += r.Site.Species == 2;
        projectiles += r.Site.Species == 1;
      } else {
        EXPECT_LE(DepthOf(r), limit + 10.0) << StatusName(r.Status);
      }
      if (r.Site.Species == 2) {
        EXPECT_TRUE(r.Status == INTERSTITIAL || r.Status == SPUTTERED ||
                    r.Status == ION_NOT_FOLLOWED || r.Status == OUTSIDE_ATOM)
            << StatusName(r.Status);
      }
    }
    EXPECT_EQ(projectileRecords, 1);
  }
  EXPECT_GT(recoils, 10);
  EXPECT_GT(deepRecoils, 0);
  EXPECT_GT(projectiles, 0);
}

TEST(IonJob, StepLimitsJudgeTheCountersAtTheStartOfTheStep) {
  JobHarness harness(Input("Seed1 1 Seed2 2 MaxIterationsPerImplant 5\n"), {5, 14});
  int limited = 0;
  for (int job = 0; job < 10; ++job)
    for (const Particle& r : harness.RunJob()) {
      EXPECT_LE(r.Collisions, 7u);
      if (r.Status == ION_NOT_FOLLOWED) {
        ++limited;
        EXPECT_TRUE(r.Collisions == 6u || r.Collisions == 7u) << r.Collisions;
      }
    }
  EXPECT_GT(limited, 5);
}
}  // namespace

TEST(IonJob, TheDamageLookupWidensTheProfileToTheDepthsTheIonReaches) {
  JobHarness harness(Input("Seed1 11 Seed2 12 Tha 7 Phi 20\n"), {5, 14});
  SimulateIon(harness.Sim());  // the profile starts on [0, 10) A
  double deepest = 0.0;
  for (auto* node = harness.Sim().ResultList.Begin; node; node = node->Next)
    deepest =
        std::max(deepest, SurfaceMatrix.Row0(node->Data.Abs.x, node->Data.Abs.y, node->Data.Abs.z));
  ASSERT_GT(deepest, 100.0);
  // Every step looks the damage up at its start, so the range reaches the last step.
  EXPECT_GT(Damage.Profile.Max, 0.9 * deepest);
  EXPECT_TRUE(Damage.Profile.Valid());
}

namespace {
// The positions of the working sites in list order.
std::vector<Vector> SitePositions(const Crystal& crystal) {
  std::vector<Vector> positions;
  for (auto* n = crystal.Sites.Begin; n; n = n->Next) positions.push_back(n->Data.Pos);
  return positions;
}

// The working sites are the sites of their shell turned by M, or those sites
// themselves.
bool SitesTurnedBy(const Crystal& crystal, const Matrix* M) {
  auto* reference = crystal.Shells[crystal.WorkingShell].Begin;
  for (auto* site = crystal.Sites.Begin; site; site = site->Next, reference = reference->Next) {
    const Vector expected = M ? M->Apply(reference->Data.Pos) : reference->Data.Pos;
    if (!(site->Data.Pos == expected)) return false;
  }
  return true;
}

// Accumulated damage of the share of the amorphization density over [0, 1e4) A; above
// 1 every step finds the material amorphized.
void FillDamage(double share) {
  Damage.Profile.Init(0.0f, 10000.0f);
  for (float& bin : Damage.Profile.Bins)
    bin = static_cast<float>(share * Damage.AmorphizationDensity);
}
void SaturateDamage() { FillDamage(2.0); }

// What one step saw: whether it followed a close encounter, the head's depth (single
// precision, as the damage lookup takes it), the layer before and after, the rotations
// it counted, whether the crystal carried a turn of amorphized material before and
// after it, and whether the job goes on (the level of simulation ends it otherwise).
struct Step {
  bool AfterCollision;  // the particle's last step was a collision step, made just before
  float Depth;
  int LayerBefore, LayerAfter;
  unsigned Turns;
  bool TurnedBefore, TurnedAfter;
  bool Going;
};

// Runs jobs step by step; `check` is called after every step with what it saw.
template <class Check>
int StepJobs(Simulator& sim, int jobs, Check check) {
  int steps = 0;
  for (int job = 0; job < jobs; ++job) {
    StartIon(sim);
    bool going = true;
    while (going && sim.IonStack.Count > 0) {
      Step step;
      const Particle& head = sim.IonStack.Begin->Data;
      step.AfterCollision =
          head.FreeFlights == 0 && head.Collisions > 0 && sim.Engine.MadeLastStep(head);
      step.Depth = static_cast<float>(DepthOf(sim.IonStack.Begin->Data));
      step.LayerBefore = CurrentLayerIndex;
      step.TurnedBefore = sim.Parameters.Rotated != 0;
      const std::uint32_t rotations = sim.Rotations;
      step.Going = going = StepIon(sim);
      step.Turns = sim.Rotations - rotations;
      step.LayerAfter = CurrentLayerIndex;
      step.TurnedAfter = sim.Parameters.Rotated != 0;
      check(step);
      ++steps;
    }
  }
  return steps;
}

const char* const SiliconSites = "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n";
}  // namespace

TEST(IonJobReorientation, AmorphizedCrystalTurnsAfterEveryCollisionStep) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    JobHarness harness(Input("Seed1 5 Seed2 7 Tha 7 Phi 20\n"), {5, 14});
    Simulator& sim = harness.Sim();
    if (damaged) SaturateDamage();
    int turned = 0;
    std::vector<Vector> before = SitePositions(sim.CurrentCrystal);
    const int steps = StepJobs(sim, 4, [&](const Step& step) {
      const std::vector<Vector> after = SitePositions(sim.CurrentCrystal);
      if (!damaged) {
        // An undamaged crystal is never turned and stays in its reference orientation.
        ASSERT_EQ(step.Turns, 0u);
        ASSERT_TRUE(SitesTurnedBy(sim.CurrentCrystal, nullptr));
        return;
      }
      // Amorphized material below the surface: the turns of an amorphous layer, after
      // every collision step of the particle that made it.
      const bool amorphized = step.Going && step.Depth >= 0.0f;
      ASSERT_EQ(step.Turns, amorphized && step.AfterCollision ? 1u : 0u) << step.Depth;
      if (step.Turns) {
        ++turned;
        ASSERT_TRUE(step.TurnedAfter);
      } else if (amorphized && step.TurnedBefore) {
        ASSERT_EQ(after, before);  // the last turn stays
      } else if (step.Going && !amorphized) {
        // Above the surface the crystal is itself again.
        ASSERT_FALSE(step.TurnedAfter);
        ASSERT_TRUE(SitesTurnedBy(sim.CurrentCrystal, nullptr));
      }
      before = after;
    });
    EXPECT_GT(steps, 100);
    if (damaged) {
      EXPECT_GT(turned, steps / 4);
    } else {
      EXPECT_EQ(sim.Rotations, 0u);
    }
  }
}

TEST(IonJobReorientation, AGrainFoldsTheParticleByVectorsOfItsOwnLattice) {
  // In a grain the working sites are the shell turned by the grain; a fold of the
  // particle's cell coordinates must move it by a lattice vector of the turned lattice,
  // so that it meets the same sites as before the fold. A fold by the unturned periods
  // moved it to an unrelated place among the turned sites at every cell boundary, and a
  // channel of the grain ended there.
  JobHarness harness(Input("Seed1 5 Seed2 7 Amorphous 1\n"), {5, 14});
  Simulator& sim = harness.Sim();
  const Crystal& crystal = sim.CurrentCrystal;
  int checked = 0, moved = 0;
  bool haveStart = false;
  Vector start(0.0, 0.0, 0.0);
  StepJobs(sim, 4, [&](const Step& step) {
    if (!step.Going || sim.IonStack.Count == 0) {
      haveStart = false;
      return;
    }
    const Particle& head = sim.IonStack.Begin->Data;
    if (head.Status != PROJECTILE || !crystal.HasGrain) return;
    // The cell coordinates against the absolute position, in the grain's frame.
    const Vector shift = crystal.Grain.ApplyTransposed(head.Abs - head.Site.Pos);
    if (!haveStart) {
      start = shift;
      haveStart = true;
      return;
    }
    const Vector cells = (shift - start) * (1 / 5.431);
    for (double c : {cells.x, cells.y, cells.z}) ASSERT_NEAR(c, std::round(c), 1e-6);
    moved += !(cells == Vector(0, 0, 0));
    ++checked;
  });
  EXPECT_GT(checked, 100);
  EXPECT_GT(moved, 10);
}

TEST(IonJobReorientation, ACrystalInItsOwnOrientationIsWhereTheDensityTableReadsIt) {
  // The electron-density table is read at absolute positions; in the crystal's own
  // orientation the particle's cell coordinates must differ from them by a lattice
  // vector. A turn makes them relative to its centre: without a fresh fold when the
  // crystal is given back after a damage turn, or entered from an amorphous layer, a
  // channeled ion went on with the density of another place of the cell.
  const struct {
    const char* name;
    std::string input;
    double damage;
  } cases[] = {
      {"damaged crystal", Input("Seed1 5 Seed2 7\n"), 0.5},
      {"under an amorphous cap",
       std::string(BoronSilicon) + "XMin 0 XMax 30 Amorphous 2 NextLayer\n" + SiliconSites +
           "XMin 30 XMax 1e9\nENERGY 10000 Seed1 3 Seed2 4\n",
       0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobHarness harness(c.input, {5, 14});
    Simulator& sim = harness.Sim();
    FillDamage(c.damage);
    int restores = 0, checked = 0;
    StepJobs(sim, 6, [&](const Step& step) {
      restores += step.TurnedBefore && !step.TurnedAfter;
      if (step.TurnedAfter || sim.IonStack.Count == 0 || sim.CurrentLayer.Amorphous != 0) return;
      const Particle& head = sim.IonStack.Begin->Data;
      if (head.Status != PROJECTILE) return;
      const Vector shift = head.Abs - head.Site.Pos;
      for (double component : {shift.x, shift.y, shift.z}) {
        const double cells = component / 5.431;
        ASSERT_NEAR(cells, std::round(cells), 1e-6) << "after " << restores << " restores";
      }
      ++checked;
    });
    if (c.damage > 0) {
      EXPECT_GT(restores, 10);
    }
    EXPECT_GT(checked, 100);
  }
}

TEST(IonJobReorientation, AnAmorphousLayerTurnsAfterEveryCollisionStepAndKeepsTheTurn) {
  JobHarness harness(Input("Seed1 5 Seed2 7 Amorphous 2\n"), {5, 14});
  Simulator& sim = harness.Sim();
  int turned = 0, kept = 0;
  std::vector<Vector> before = SitePositions(sim.CurrentCrystal);
  auto sites = [&] { return SitePositions(sim.CurrentCrystal); };
  StepJobs(sim, 3, [&](const Step& step) {
    // Neither a close encounter nor a run of quiet steps: the step before decides.
    ASSERT_EQ(step.Turns, step.Going && step.AfterCollision ? 1u : 0u);
    const std::vector<Vector> after = sites();
    if (step.Turns) {
      ++turned;
      EXPECT_NE(after, before);
    } else if (step.Going) {
      ++kept;
      EXPECT_EQ(after, before);  // the last turn stays: no restore in this layer
    }
    before = after;
  });
  EXPECT_GT(turned, 20);
  EXPECT_GT(kept, 0);  // the first step of each job and the steps after free flights
}

TEST(IonJobReorientation, AmorphizedMaterialStopsChannelingAsAnAmorphousLayerDoes) {
  // Boron at 10 keV along <100>, the accumulated damage saturated everywhere: the
  // crystal is amorphized material, and an amorphous layer stays one. Both take the
  // range of the undamaged amorphous layer (431 A), without a channeled tail. A turn
  // that the damage drove and undid after one step turned such material twice a step
  // and gave the reference orientation back after every quiet step: 386 A in the
  // crystal, 398 A in the amorphous layer.
#if defined(__SANITIZE_ADDRESS__)
  const int ions = 150;
#else
  const int ions = 600;
#endif
  auto run = [&](const std::string& extra, bool saturated) {
    JobHarness harness(Input("NumberOfImplants 100000 " + extra), {5, 14});
    if (saturated) SaturateDamage();
    return harness.RunJobs(ions);
  };
  const std::vector<Particle> amorphous = run("Seed1 8 Seed2 9 Amorphous 2\n", false);
  const std::vector<Particle> damagedAmorphous = run("Seed1 10 Seed2 11 Amorphous 2\n", true);
  const std::vector<Particle> damagedCrystal = run("Seed1 12 Seed2 13\n", true);
  const DepthStatistics a = DepthsOf(amorphous, IMPLANTED_ION);
  const double tail = a.Mean + 3.0 * a.Straggle;
  for (const auto* records : {&damagedAmorphous, &damagedCrystal}) {
    const DepthStatistics s = DepthsOf(*records, IMPLANTED_ION);
    std::printf("%s: Rp %.1f +- %.1f A against %.1f +- %.1f A, beyond %.0f A %.3f\n",
                records == &damagedCrystal ? "amorphized crystal" : "damaged amorphous layer",
                s.Mean, s.Straggle / std::sqrt(s.Count), a.Mean, a.Straggle / std::sqrt(a.Count),
                tail, Beyond(*records, tail));
    ASSERT_GT(s.Count, ions * 0.9);
    EXPECT_LT(Beyond(*records, tail), 0.02);
    EXPECT_NEAR(s.Mean, a.Mean, 3.5 * std::hypot(s.Straggle / std::sqrt(s.Count),
                                                 a.Straggle / std::sqrt(a.Count)));
  }
}

TEST(IonJobReorientation, EveryEntryIntoAPolycrystallineLayerMeetsAGrainThatTheRestoreGoesBackTo) {
  JobHarness harness(std::string(BoronSilicon) + "XMin 0 XMax 50 Amorphous 2 NextLayer\n" +
                         SiliconSites +
                         "XMin 50 XMax 1e9 Amorphous 1\nENERGY 10000 Seed1 3 Seed2 4\n",
                     {5, 14});
  Simulator& sim = harness.Sim();
  FillDamage(0.5);  // half of the steps find the grain amorphized
  int entries = 0, grainSteps = 0, damageTurns = 0, restores = 0;
  Matrix lastGrain{};
  StepJobs(sim, 6, [&](const Step& step) {
    const Crystal& crystal = sim.CurrentCrystal;
    if (step.LayerAfter != 1) return;
    ASSERT_TRUE(crystal.HasGrain);
    if (step.LayerBefore != 1) {
      ++entries;
      EXPECT_NE(std::memcmp(&crystal.Grain, &lastGrain, sizeof lastGrain), 0);  // a new one
      lastGrain = crystal.Grain;
    } else {
      ++grainSteps;
      damageTurns += step.Turns;
      restores += step.TurnedBefore && !step.TurnedAfter;
    }
    // Unless the damage has turned it, the grain's orientation.
    if (!step.TurnedAfter) {
      ASSERT_TRUE(SitesTurnedBy(crystal, &crystal.Grain));
      ASSERT_FALSE(SitesTurnedBy(crystal, nullptr));
    }
  });
  EXPECT_GE(entries, 5);
  EXPECT_GT(grainSteps, 50);
  EXPECT_GT(damageTurns, 10);
  EXPECT_GT(restores, 10);
}

TEST(IonJobReorientation, ABuriedPolycrystallineLayerHasNoChannelingTailOfItsReferenceCrystal) {
  // Normal incidence along <100> through a 5 nm amorphous cap. A buried single crystal
  // channels; a layer of grains, each ion meeting one of random orientation, has a
  // tail well below it (what remains is the channeling of the few grains that happen
  // to lie near a channel), and an amorphous target none.
  const int ions = 250;
  auto buried = [&](int kind) {
    return Jobs(std::string(BoronSilicon) + "XMin 0 XMax 50 Amorphous 2 NextLayer\n" +
                    SiliconSites + "XMin 50 XMax 1e9 Amorphous " + std::to_string(kind) +
                    "\nENERGY 10000 NumberOfImplants 20 Dose 1e13 Seed1 8 Seed2 9\n",
                ions);
  };
  const std::vector<Particle> amorphous = Jobs(Input("Seed1 8 Seed2 9 Amorphous 2\n"), ions);
  const std::vector<Particle> crystal = buried(0);
  const std::vector<Particle> grains = buried(1);
  const DepthStatistics a = DepthsOf(amorphous, IMPLANTED_ION);
  const DepthStatistics c = DepthsOf(crystal, IMPLANTED_ION);
  const DepthStatistics g = DepthsOf(grains, IMPLANTED_ION);
  ASSERT_GT(c.Count, ions * 0.9);
  ASSERT_GT(g.Count, ions * 0.9);
  const double tail = a.Mean + 2.5 * a.Straggle;
  std::printf("beyond %.0f A: amorphous %.3f, under the cap a crystal %.3f, grains %.3f\n", tail,
              Beyond(amorphous, tail), Beyond(crystal, tail), Beyond(grains, tail));
  EXPECT_LT(Beyond(amorphous, tail), 0.02);
  EXPECT_GT(Beyond(crystal, tail), 0.08);
  EXPECT_LT(Beyond(grains, tail), 0.7 * Beyond(crystal, tail));
}

// The final states of a few jobs in the crystal and in an amorphous layer, to the bit:
// the release build (AVX2 where the processor has it) and the sanitizer build (the
// baseline) must both give these, as every build before them did.
TEST(IonJob, FixedJobsGiveTheSameBitsOnEveryBuild) {
  const struct {
    const char* extra;
    std::uint64_t checksum;
  } cases[] = {{"Seed1 3 Seed2 4\n", 0x8224f9beb2c6ef06},
               {"Seed1 3 Seed2 4 Amorphous 2\n", 0x9db5de0f818d0318}};
  for (const auto& c : cases) {
    std::vector<double> bits;
    for (const Particle& r : Jobs(Input(c.extra), 4))
      bits.insert(bits.end(), {r.Abs.x, r.Abs.y, r.Abs.z, r.Dir.x, r.Dir.y, r.Dir.z, r.Energy,
                               r.Weight, r.Path, double(r.Collisions), double(r.Status)});
    EXPECT_EQ(TableChecksum(bits), c.checksum) << c.extra << std::hex << TableChecksum(bits);
  }
}
