#include "transport/hist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {
// Whether two rebuilt histograms hold the same bits.
testing::AssertionResult SameBits(const Hist& a, const Hist& b) {
  if (std::memcmp(a.DepthHisto, b.DepthHisto, sizeof a.DepthHisto) != 0)
    return testing::AssertionFailure() << "depth histograms differ";
  if (std::memcmp(a.ValueHisto, b.ValueHisto, sizeof a.ValueHisto) != 0)
    return testing::AssertionFailure() << "value histograms differ";
  if (std::memcmp(a.ErrorHisto, b.ErrorHisto, sizeof a.ErrorHisto) != 0)
    return testing::AssertionFailure() << "error histograms differ";
  if (a.RealIons != b.RealIons || a.MaxSampleDepth != b.MaxSampleDepth ||
      a.MinSampleDepth != b.MinSampleDepth || a.MaxValue != b.MaxValue)
    return testing::AssertionFailure() << "sums or extremes differ";
  return testing::AssertionSuccess();
}
}  // namespace

TEST(Hist, ZonesPerRareEventAndEqualStartingSteps) {
  const int zones[] = {0, 3, 6, 9, 13, 16, 19};
  for (int rareEvent = 0; rareEvent <= 6; ++rareEvent) {
    Hist h;
    h.Initialize(rareEvent, 1e10, 1e15);
    EXPECT_EQ(h.Zones, zones[rareEvent]) << rareEvent;
    EXPECT_EQ(h.MaxSampleDepth, 1.0);
    EXPECT_EQ(h.MinSampleDepth, 0.0);
    if (h.Zones) {
      EXPECT_DOUBLE_EQ(h.ZoneDepth[h.Zones - 1], 1e10);
    }
  }
  Hist three;
  three.Initialize(1, 1e10, 1e15);
  EXPECT_NEAR(three.ZoneDepth[0], 3.333333333e9, 1.0);
  EXPECT_NEAR(three.ZoneDepth[1], 6.666666667e9, 1.0);
  EXPECT_DOUBLE_EQ(three.ZoneDepth[2], 1e10);
  EXPECT_EQ(three.Dose, 1e15);
}

TEST(HistDeathTest, BadRareEventSettings) {
  Hist h;
  EXPECT_EXIT(h.Initialize(-1, 1e10, 1), testing::ExitedWithCode(402 % 256),
              "# Error: Hist::Initialize, RareEvent < 0");
  EXPECT_EXIT(h.Initialize(7, 1e10, 1), testing::ExitedWithCode(402 % 256),
              "# Error: Hist::Initialize, Max number of orders of magnitude reached");
  EXPECT_EXIT(h.Initialize(2000000000, 1e10, 1), testing::ExitedWithCode(402 % 256),
              "Max number of orders");
}

TEST(Hist, BinsTheSamplesByDepthAndValue) {
  Hist h;
  h.Initialize(0, 1e10, 1);
  h.AddSample(100.0, 1.0, 200.0);  // deepest: entry 100 of the depth histogram
  h.AddSample(0.0, 0.125, 5.0);    // at the surface: bin 0
  h.AddSample(-0.5, 0.5, 10.0);    // above the surface, however close: in no bin
  h.AddSample(-5.0, 0.25, 50.0);   // further above: in no bin either
  h.AddSample(25.0, 2.0, 25.0);
  h.AddSample(25.5, 1.0, 100.0);
  h.MakeHistograms();
  EXPECT_EQ(h.MaxSampleDepth, 100.0);
  EXPECT_EQ(h.MinSampleDepth, -5.0);
  EXPECT_EQ(h.MaxValue, 200.0);
  // Every sample counts in the real ions, so the profile holds the dose kept.
  EXPECT_EQ(h.RealIons, 4.875);
  double binned = 0.0, valued = 0.0;
  for (int k = 0; k < HistogramEntries; ++k) binned += h.DepthHisto[k], valued += h.ValueHisto[k];
  EXPECT_EQ(binned, 4.125);
  EXPECT_EQ(valued, 4.125);
  EXPECT_EQ(h.DepthHisto[100], 1.0);
  EXPECT_EQ(h.DepthHisto[0], 0.125);
  EXPECT_EQ(h.DepthHisto[25], 3.0);
  EXPECT_EQ(h.ValueHisto[100], 1.0);
  EXPECT_EQ(h.ValueHisto[2], 0.125);
  EXPECT_EQ(h.ValueHisto[5], 0.0);  // the path of the sample above the surface
  EXPECT_EQ(h.ValueHisto[25], 0.0);
  EXPECT_EQ(h.ValueHisto[12], 2.0);
  EXPECT_EQ(h.ValueHisto[50], 1.0);
  EXPECT_EQ(h.ErrorHisto[25], 3.0 / std::sqrt(2.0));
  EXPECT_EQ(h.ErrorHisto[0], 0.125);
  EXPECT_EQ(h.ErrorHisto[1], 1e10);
  EXPECT_EQ(h.ErrorHisto[100], 1.0);  // the last entry keeps its count
}

// Rebuilds that bin only the samples added since the last one, or all of them when a
// range grew, give the bits of a rebuild from scratch over the same samples.
TEST(Hist, RepeatedRebuildsGiveTheBitsOfOneRebuildFromScratch) {
  const struct {
    const char* name;
    int every;         // samples between rebuilds
    double tailEvery;  // a deeper sample (a grown range) every so many samples, 0 for none
  } cases[] = {{"ranges fixed", 7, 0}, {"ranges growing", 5, 37}, {"after every sample", 1, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(3);
    std::normal_distribution<double> depth(40.0, 15.0);
    Hist kept;
    kept.Initialize(1, 1e10, 1e15);
    // The deepest samples come first, so that without a tail no range grows.
    kept.AddSample(500.0, 1.0, 800.0);
    for (int n = 1; n <= 400; ++n) {
      double d = depth(random);
      if (c.tailEvery != 0 && n % static_cast<int>(c.tailEvery) == 0) d = 500.0 + n;
      kept.AddSample(d, 1.0 / (1 + n % 4), d * 1.5);
      if (n % c.every != 0) continue;
      kept.MakeHistograms();
      Hist fresh;
      fresh.Initialize(1, 1e10, 1e15);
      kept.Samples.ForEach(
          [&](const DepthSample& s) { fresh.AddSample(s.Depth, s.Weight, s.Value); });
      fresh.MakeHistograms();
      ASSERT_TRUE(SameBits(kept, fresh)) << n;
    }
  }
}

// Samples spilled to the file (a bound of a few samples) bin to the bits of samples kept
// in memory, rebuild after rebuild, ranges growing or not; the file goes with them.
TEST(Hist, SpilledSamplesBinToTheBitsOfSamplesKeptInMemory) {
  char pattern[] = "/tmp/kestrane-hist-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  SampleMemory tiny(100);
  tiny.Place(dir);
  std::mt19937 random(5);
  std::normal_distribution<double> depth(40.0, 15.0);
  {
    Hist spilled(tiny), held;
    spilled.Initialize(1, 1e10, 1e15);
    held.Initialize(1, 1e10, 1e15);
    for (int n = 1; n <= 300; ++n) {
      const double d = n % 13 == 0 ? 300.0 + n : depth(random);
      spilled.AddSample(d, 0.5 + n % 3, d * 1.5);
      held.AddSample(d, 0.5 + n % 3, d * 1.5);
      if (n % 7 != 0) continue;
      spilled.MakeHistograms();
      held.MakeHistograms();
      ASSERT_TRUE(SameBits(spilled, held)) << n;
    }
    EXPECT_GT(spilled.Samples.SpilledCount(), 250);
    EXPECT_EQ(held.Samples.SpilledCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + SpillFileName));
    spilled.Initialize(1, 1e10, 1e15);  // a new case empties the samples
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + SpillFileName));
  }
  std::filesystem::remove_all(dir);
}

// A list emptied and refilled outside AddSample is binned afresh.
TEST(Hist, AListChangedElsewhereIsBinnedAfresh) {
  Hist h;
  h.Initialize(0, 1e10, 1);
  h.AddSample(10.0, 1.0, 10.0);
  h.MakeHistograms();
  h.Samples.DeleteAll();
  h.Samples.Add(DepthSample{20.0, 2.0, 20.0});
  h.MakeHistograms();
  EXPECT_EQ(h.RealIons, 2.0);
  EXPECT_EQ(h.MaxSampleDepth, 20.0);
  EXPECT_EQ(h.DepthHisto[100], 2.0);
  EXPECT_EQ(h.DepthHisto[50], 0.0);
}

TEST(Hist, EmptyOrAboveSurfaceSamplesGiveFiniteHistograms) {
  for (int samples : {0, 2}) {
    Hist h;
    h.Initialize(1, 1e10, 1);
    for (int n = 0; n < samples; ++n) h.AddSample(-1.0 * n, 1.0, -1.0 * n);
    h.MakeHistograms();
    EXPECT_EQ(h.MaxSampleDepth, 1.0);
    EXPECT_EQ(h.MaxValue, 1.0);
    EXPECT_EQ(h.RealIons, samples);
    for (int k = 0; k < HistogramEntries; ++k) {
      ASSERT_TRUE(std::isfinite(h.DepthHisto[k]));
      ASSERT_TRUE(std::isfinite(h.ErrorHisto[k]));
    }
    h.SplitDepths();
    for (int i = 0; i < h.Zones; ++i) EXPECT_TRUE(std::isfinite(h.ZoneDepth[i]));
  }
}

TEST(Hist, SplitZonesFollowTheHalvingWeights) {
  // Weight 8 in value bin 10, 4 in bin 20, 2 in bin 30, 2 in bin 99.
  const struct {
    double Value, Weight;
  } samples[] = {{10.5, 8}, {20.5, 4}, {30.5, 2}, {99.5, 1}, {100.0, 1}};
  // Back-scattered weight (above the surface, in no bin) must not move the zones.
  for (double backScattered : {0.0, 16.0}) {
    SCOPED_TRACE(backScattered);
    Hist h;
    h.Initialize(1, 1e10, 1);  // 3 zones
    for (const auto& s : samples) h.AddSample(s.Value, s.Weight, s.Value);
    if (backScattered > 0.0) h.AddSample(-5.0, backScattered, -5.0);
    h.MakeHistograms();
    EXPECT_DOUBLE_EQ(h.RealIons, 16.0 + backScattered);
    h.SplitDepths();
    // Targets 8, 12, 14: first bins whose running sum exceeds them are 20, 30 and 99.
    EXPECT_DOUBLE_EQ(h.ZoneDepth[0], 19 * 0.01 * 100.0);
    EXPECT_DOUBLE_EQ(h.ZoneDepth[1], 29 * 0.01 * 100.0);
    EXPECT_DOUBLE_EQ(h.ZoneDepth[2], 98 * 0.01 * 100.0);
  }

  Hist front;
  front.Initialize(1, 1e10, 1);
  front.AddSample(0.0, 3.0, 0.0);
  front.AddSample(50.0, 1.0, 50.0);
  front.MakeHistograms();
  front.SplitDepths();
  EXPECT_DOUBLE_EQ(front.ZoneDepth[0], -0.01 * 50.0);  // the first bin alone holds most
}

TEST(Hist, NoZonesMeansSplitDepthsChangesNothing) {
  Hist h;
  h.Initialize(0, 1e10, 1);
  h.ZoneDepth[0] = 42.0;
  h.AddSample(1.0, 1.0, 1.0);
  h.MakeHistograms();
  h.SplitDepths();
  EXPECT_EQ(h.ZoneDepth[0], 42.0);
}
