// Whole ion jobs of boron at 10 keV into silicon in one process: reproducibility,
// statistical weights with and without splitting, layers, channeling, the depth and
// step limits and the level of simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
  for (size_t i = 0; i < std::min(first.size(), other.size()); ++i) differ += !Same(first[i], other[i]);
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
  int deep = 0, shallow = 0;
  for (int job = 0; job < 30; ++job) {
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
        EXPECT_TRUE(r.Status == INTERSTITIAL || r.Status == SPUTTERED || r.Status == ION_NOT_FOLLOWED ||
                    r.Status == OUTSIDE_ATOM)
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
  JobHarness harness(Input("Seed1 3 Seed2 4 Tha 7 Phi 20\n"), {5, 14});
  SimulateIon(harness.Sim());  // the profile starts on [0, 10) A
  double deepest = 0.0;
  for (auto* node = harness.Sim().ResultList.Begin; node; node = node->Next)
    deepest = std::max(deepest, SurfaceMatrix.Row0(node->Data.Abs.x, node->Data.Abs.y,
                                                   node->Data.Abs.z));
  ASSERT_GT(deepest, 100.0);
  // Every step looks the damage up at its start, so the range reaches the last step.
  EXPECT_GT(Damage.Profile.Max, 0.9 * deepest);
  EXPECT_TRUE(Damage.Profile.Valid());
}
