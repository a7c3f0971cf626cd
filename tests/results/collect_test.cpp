/*
 * Drives CollectIonResults through one simulator to check how each job's particle records are
 * merged: the counters, the histogram and grid samples, one printed line per species-1 ion, and
 * the periodic and case-end files. The Merge fixture points OutputDir at a fresh temporary
 * directory and sets up a four-implant case of projectile species 1. It also empties the species-1
 * sample lists and the damage profile, and puts the standard output in fixed notation with four
 * digits; TearDown undoes these. MergeJob loads one job's records into ResultList, calls the merge
 * with the standard output captured and returns the printed text. SaveFinalState is then called
 * for the case-end output.
 */
#include "results/collect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/input.h"
#include "config/parameters.h"
#include "core/terminal.h"
#include "gnuplot_support.h"
#include "results/final_state.h"
#include "results/histo3d.h"
#include "results/plots.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace fs = std::filesystem;

namespace {
// Builds one result record: the depth goes in as the x of the second vector, and the weight is
// fixed at 0.005, so two ions make the 0.01 real ions checked later. Path and collision count are
// set after construction.
Particle Record(ParticleStatus status, double depth, double path, unsigned collisions,
                int species = 1) {
  Particle p(LatticeSite(species, 0, 0, 0, 0, 0, 1.0), Vector(depth, 0.0, 0.0), 0.1,
             Vector(1, 0, 0), 0.0, status, 0.0);
  p.Weight = 0.005;
  p.Path = path;
  p.Collisions = collisions;
  return p;
}

// The third value of the first depth sample of species 1.
double FirstValue() {
  // Returns -1 when species 1 has no samples, so a test that expects a value fails instead of
  // reading an empty list.
  std::vector<double> values;
  SpeciesHistograms[1].Samples.ForEach([&](const DepthSample& s) { values.push_back(s.Value); });
  return values.empty() ? -1.0 : values.front();
}

class Merge : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrane-merge-XXXXXX";
    dir = mkdtemp(pattern);
    saved = OutputDir;
    OutputDir = dir.string();
    sim = std::make_unique<Simulator>();
    sim->Parameters.SetDefaults();
    sim->Parameters.HSTFile = "Histo1D.";
    sim->Parameters.NumberOfImplants = 4;
    sim->ImplantsDone = 1;
    // Only projectile species 1 is in the case; the other nine slots are 0.
    CurrentProjectiles = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    sim->Parameters.ProjectileCount = 1;
    // The species-1 histogram, grid and damage profile are not owned by the fixture, so every test
    // starts by clearing them.
    SpeciesHistograms[1].Initialize(0, 1e10, 1e13);
    SpeciesGrids[1].Positions.DeleteAll();
    Damage = DamageProfile();
    std::string none;
    Damage.Init(100.0, 1, 0.06, 0.8, 0.05, 0.15, 15.0, -1, none);
    // The flags are saved so TearDown can restore them.
    coutFlags = std::cout.flags();
    // Ion lines follow the notation of the standard output, so fixing it here pins the layout
    // expected by the first test.
    std::cout.setf(std::ios::fixed, std::ios::floatfield);
    std::cout.precision(4);
  }
  void TearDown() override {
    std::cout.flags(coutFlags);
    StandardOutputGeneral = false;
    sim->ResultList.DeleteAll();
    SpeciesHistograms[1].Samples.DeleteAll();
    SpeciesGrids[1].Positions.DeleteAll();
    OutputDir = saved;
    fs::remove_all(dir);
  }
  // Merges one job of the given records and returns what it printed.
  std::string MergeJob(std::initializer_list<Particle> records, unsigned* next = nullptr) {
    // Clearing first makes each call exactly one job holding only the given records.
    sim->ResultList.DeleteAll();
    for (const Particle& p : records) sim->ResultList.Add(p);
    testing::internal::CaptureStdout();
    // In the first test this value is 2, starting from ImplantsDone 1.
    const unsigned result = CollectIonResults(*sim);
    if (next) *next = result;
    return testing::internal::GetCapturedStdout();
  }
  fs::path dir;
  std::string saved;
  std::unique_ptr<Simulator> sim;
  std::ios::fmtflags coutFlags;
};
}  // namespace

TEST_F(Merge, CountsFinalStatesOfIonsAndPrintsOneLineEach) {
  unsigned next = 0;
  const std::string printed =
      MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 7), Record(INTERSTITIAL, 20.0, 5.0, 1, 2),
                Record(BACK_SCATTERED, -3.0, 40.0, 2)},
               &next);
  // Three records come in, but only the two species-1 ions print a line. Depth 100 and path 150
  // appear as 10.0000 and 15.0000, so both are printed divided by ten, and the back-scattered ion
  // is tagged at the end.
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(printed,
            "      1        10.0000   0.0050000000        15.0000 \n"
            "      1        -0.3000   0.0050000000         4.0000 "
            "BACK SCATTERED\n");
  // Collisions 7 + 2 = 9 and path 150 + 40 = 190 sum only the two ions, while RecordsReceived also
  // counts the species-2 interstitial.
  EXPECT_EQ(sim->RecordsReceived, 3u);
  EXPECT_EQ(sim->CollisionsTotal, 9u);
  EXPECT_DOUBLE_EQ(static_cast<double>(sim->PathSum), 190.0);
  EXPECT_EQ(SpeciesHistograms[1].Samples.Count(), 2);
  EXPECT_EQ(FirstValue(), 100.0);  // REType 0: the depth
  EXPECT_EQ(SpeciesGrids[1].Positions.Count(), 2);
  EXPECT_EQ(Damage.Events, 0);  // the master folds the damage once per job
}

TEST_F(Merge, IonLinesFollowTheNotationOfTheStandardOutput) {
  // After a case end with Verbose on the standard output is in the general notation.
  std::cout.unsetf(std::ios::floatfield);
  EXPECT_EQ(MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 7), Record(BACK_SCATTERED, -3.0, 40.0, 2),
                      Record(IMPLANTED_ION, 1234567.0, 0.123456789, 2)}),
            "      1             10          0.005             15 \n"
            "      1           -0.3          0.005              4 BACK SCATTERED\n"
            "      1      1.235e+05          0.005        0.01235 \n");
  EXPECT_EQ(std::cout.precision(), 4);
}

TEST_F(Merge, RecoilOnlyJobsCountAndPathLengthsWithREType) {
  // A job holding only a species-2 interstitial prints nothing but still advances ImplantsDone
  // from 1 to 2.
  EXPECT_EQ(MergeJob({Record(INTERSTITIAL, 20.0, 5.0, 1, 2)}), "");
  EXPECT_EQ(sim->ImplantsDone, 2u);
  EXPECT_EQ(Damage.Events, 0);  // the master folds the damage once per job
  // With REType 1 the histogram value is the path, 150, instead of the depth 100.
  sim->Parameters.REType = 1;
  MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 7)});
  EXPECT_EQ(FirstValue(), 150.0);
}

TEST_F(Merge, PeriodicOutputRunsAtMultiplesAboveTheThreshold) {
  const fs::path hidden = dir / ".Histo1D._01";
  struct Case {
    int Threshold, Interval;
    unsigned FirstWritten;
  } cases[] = {{100, 100, 200}, {0, 1, 1}, {2, 3, 3}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Interval);
    sim->Parameters.REThreshold = c.Threshold;
    sim->Parameters.REInterval = c.Interval;
    // The job count and the file are reset so each row starts again from the first job.
    sim->ImplantsDone = 1;
    fs::remove(hidden);
    for (unsigned job = 1; job <= 200; ++job) {
      MergeJob({Record(IMPLANTED_ION, 100.0 + job, 150.0, 7)});
      const bool expected = c.FirstWritten != 0 && job >= c.FirstWritten;
      ASSERT_EQ(fs::exists(hidden), expected) << job;
    }
  }
  // The periodic output also leaves the hidden path-length histogram beside the depth one.
  std::ifstream in(dir / ".D_Histo1D._01");
  EXPECT_TRUE(in.good());
}

TEST_F(Merge, CaseEndWritesTheCaseFilesAndStatistics) {
  sim->Parameters.Verbose = 1;
  // Two one-ion jobs: their collisions 7 and 3 give a mean of 5, and their weights of 0.005 give
  // 0.01 real ions against 2 virtual ones.
  MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 7)});
  MergeJob({Record(IMPLANTED_ION, 200.0, 250.0, 3)});
  testing::internal::CaptureStdout();
  SaveFinalState(*sim, 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Mean Distance     = 40 (A)\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("NColMean          = 5 col/cascade\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Simultaneous col. = "), std::string::npos);
  EXPECT_NE(printed.find("\nProjectile 1,\tReal ions = 0.01,\tVirtual ions = 2\n"),
            std::string::npos);
  for (const char* name : {".Histo1D.02_01", "Amorph1D.dat", "Ion.01.histo3D.bin"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  // The hidden case file opens with jobs, real ions and samples.
  std::ifstream hidden(dir / ".Histo1D.02_01");
  std::string header;
  std::getline(hidden, header);
  EXPECT_EQ(header, "# 2 0.01 2");  // the jobs really merged
}

TEST_F(Merge, NColMeanCountsTheJobsMergedAndAtLeastOne) {
  // Two jobs of four (an interrupted case) and the one job of a case of 0 implants.
  const struct {
    // Each row gives the implants of the case, the jobs merged and the expected line. The 10
    // collisions are split evenly over the jobs, so NColMean is 10 / 2 = 5 and 10 / 1 = 10.
    int Implants, Jobs;
    const char* Line;
  } cases[] = {{4, 2, "NColMean          = 5 col/cascade\n"},
               {0, 1, "NColMean          = 10 col/cascade\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Implants);
    sim->Parameters.Verbose = 1;
    sim->Parameters.NumberOfImplants = c.Implants;
    // Counters, histogram and grid are reset here because the fixture sets them up once per test,
    // not once per row.
    sim->ImplantsDone = 1;
    sim->CollisionsTotal = 0;
    SpeciesHistograms[1].Initialize(0, 1e10, 1e13);
    SpeciesGrids[1].Positions.DeleteAll();
    for (int job = 0; job < c.Jobs; ++job)
      MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 10 / c.Jobs)});
    testing::internal::CaptureStdout();
    SaveFinalState(*sim, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(c.Line), std::string::npos) << printed;
  }
}

TEST_F(Merge, TheFirstPeriodicOutputWritesTheDamageFileThatItsPlotReads) {
  StandInGnuplot gnuplot;
  OpenDamageWindow();
  sim->Parameters.ShowDamage = 1;
  // Threshold 0 and interval 1 make the very first job write the periodic output and, with
  // ShowDamage set, feed the damage window.
  sim->Parameters.REThreshold = 0;
  sim->Parameters.REInterval = 1;
  MergeJob({Record(IMPLANTED_ION, 100.0, 150.0, 7)});
  const auto window = gnuplot.WindowsTitled("DAMAGE_HISTOGRAM");
  ASSERT_EQ(window.size(), 1u);
  const std::string plot = "plot \"" + dir.string() + "/Amorph1D.dat\" u 1:3";
  // InputHolding waits until the plot command has reached the window before the file is read, so
  // the header checked below is the profile as it was written for that plot.
  EXPECT_NE(gnuplot.InputHolding(window[0], plot).find(plot), std::string::npos);
  std::ifstream damage(dir / "Amorph1D.dat");
  std::string header;
  std::getline(damage, header);
  EXPECT_EQ(header, "# 0 10 0.1");  // the profile as it stood at the plot
}
