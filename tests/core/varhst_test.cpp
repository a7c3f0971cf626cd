/*
 * Tests a 100-bin histogram whose range starts at Min, with bin width mAncho of about
 * (Max−Min)/100. Init sets that range without touching the bins. Locate maps a value to a bin and
 * raises Max when the value lies past it. Rescale spreads the contents over a wider range. The
 * checks trace how widening keeps the total (bins times width), how negative and non-finite values
 * are refused, and which states Valid accepts.
 */
#include "core/varhst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ranmar.h"

namespace {
// The bins are filled before Init, so every test built on this also shows that Init leaves bin
// contents alone.
VarHst Filled(float max, float value) {
  VarHst h;
  for (float& bin : h.Bins) bin = value;
  h.Init(0.0f, max);
  return h;
}

double Total(const VarHst& h) {
  double sum = 0;
  for (float bin : h.Bins) sum += bin;
  // The content is the sum of densities times the bin width, which is the quantity widening must
  // keep.
  return sum * h.mAncho;
}
}  // namespace

TEST(VarHst, InitWidthInSinglePrecisionLeavesBins) {
  VarHst h = Filled(10.0f, 3.0f);
  EXPECT_EQ(h.mAncho, 0.099999994f);
  EXPECT_EQ(h.Min, 0.0f);
  EXPECT_EQ(h.Max, 10.0f);
  for (float bin : h.Bins) EXPECT_EQ(bin, 3.0f);
}

TEST(VarHst, ValueBeyondTheLastBinWidensTheRange) {
  VarHst h = Filled(10.0f, 0.0f);
  // 10.05 is past Max 10, so Max grows to 10.2 and the width to 0.102; 10.05/0.102 ≈ 98.5, which
  // falls in bin 98.
  EXPECT_EQ(h.Locate(10.05), 98);
  EXPECT_FLOAT_EQ(h.Max, 10.2f);
  EXPECT_FLOAT_EQ(h.mAncho, 0.102f);
  EXPECT_EQ(h.Locate(0.0), 0);
  // The new width also places low values: 0.15/0.102 ≈ 1.47 gives bin 1.
  EXPECT_EQ(h.Locate(0.15), 1);
}

TEST(VarHst, NegativeAndNonFiniteValuesHaveNoBin) {
  VarHst h = Filled(10.0f, 1.0f);
  for (double x : {-0.5, -1e30, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    // Each refused value must also leave Max as it was.
    EXPECT_EQ(h.Locate(x), -1) << x;
    EXPECT_EQ(h.Max, 10.0f);
  }
}

TEST(VarHst, RescaleOfAConstantHistogram) {
  VarHst h = Filled(10.0f, 1.0f);
  // Doubling Max merges old bins in pairs: each new 0.2-wide bin averages two densities of 1, and
  // bins 50 to 99, past the old 10, get 0.
  h.Rescale(0.0f, 20.0f);
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(h.Bins[i], 1.0f, 1e-5) << i;
  for (int i = 50; i < 100; ++i) EXPECT_EQ(h.Bins[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(h.mAncho, 0.2f);
}

TEST(VarHst, NarrowerRescaleChangesNothing) {
  VarHst h = Filled(10.0f, 2.0f);
  h.Bins[7] = 5.0f;
  VarHst before = h;
  // A Max below or equal to the current one leaves the range and the bins unchanged, bit for bit.
  h.Rescale(0.0f, 9.0f);
  h.Rescale(0.0f, 10.0f);
  EXPECT_EQ(h.Max, before.Max);
  EXPECT_EQ(h.mAncho, before.mAncho);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(h.Bins[i], before.Bins[i]);
}

TEST(VarHst, GrowthChainsKeepTheTotal) {
  Ranmar generator(321, 654);
  for (int chain = 0; chain < 20; ++chain) {
    VarHst h;
    for (float& bin : h.Bins) bin = static_cast<float>(generator.Draw() * 10.0);
    h.Init(0.0f, static_cast<float>(1.0 + generator.Draw() * 100.0));
    const double total = Total(h);
    for (int step = 0; step < 30; ++step) {
      // x runs from 1 to 4 times the current Max, so each step makes Locate widen the range.
      double x = h.Max * (1.0 + generator.Draw() * 3.0);
      int bin = h.Locate(x);
      ASSERT_GE(bin, 0);
      ASSERT_LE(bin, 99);
      // The tolerance is relative, to allow for float rounding over 30 widenings.
      ASSERT_NEAR(Total(h), total, 2e-4 * total);
    }
    EXPECT_TRUE(h.Valid());
  }
}

TEST(VarHst, ValidAcceptsOnlyRangesOfThisProgram) {
  EXPECT_TRUE(Filled(10.0f, 1.0f).Valid());
  VarHst shifted = Filled(10.0f, 1.0f);
  shifted.Min = 1.0f;
  VarHst zeroWidth = Filled(10.0f, 1.0f);
  zeroWidth.mAncho = 0.0f;
  VarHst badMax = Filled(10.0f, 1.0f);
  badMax.Max = 30.0f;
  VarHst nanBin = Filled(10.0f, 1.0f);
  nanBin.Bins[3] = std::nanf("");
  VarHst infMax = Filled(10.0f, 1.0f);
  infMax.Max = std::numeric_limits<float>::infinity();
  // Each copy breaks one rule: Min not 0, a zero width, a Max of 30 beside a width of 0.1, a NaN
  // bin, or an infinite Max.
  for (const VarHst& bad : {shifted, zeroWidth, badMax, nanBin, infMax}) EXPECT_FALSE(bad.Valid());
}

TEST(VarHstDeathTest, EmptyRangesAreAssertions) {
  VarHst h;
  // The expected texts are the messages of the failed assertions.
  EXPECT_DEATH(h.Init(5.0f, 5.0f), "mAncho>0");
  VarHst g = Filled(10.0f, 0.0f);
  EXPECT_DEATH(g.Rescale(3.0f, 2.0f), "nAncho>0");
}

TEST(VarHst, RescaleCountsTheNewPartWithTheGivenDensity) {
  VarHst factors = Filled(10.0f, 1.0f);
  factors.Bins[99] = 0.5f;
  // The third argument is the density given to the range past the old Max; the new width is 15/100
  // = 0.15.
  factors.Rescale(0.0f, 15.0f, 1.0f);
  // New bin 66 covers old bins 99 (half of it: 9.9..10.0) and the newly covered 10.0..10.05.
  for (int i = 0; i < 66; ++i) EXPECT_NEAR(factors.Bins[i], 1.0f, 1e-5) << i;
  EXPECT_NEAR(factors.Bins[66], (0.5f * 0.1f + 1.0f * 0.05f) / 0.15f, 1e-4);
  for (int i = 67; i < 100; ++i) EXPECT_NEAR(factors.Bins[i], 1.0f, 1e-5) << i;
  VarHst grown = Filled(10.0f, 1.0f);
  // The new range is filled with density 1, so every bin stays 1 and 30 falls in the last bin.
  EXPECT_EQ(grown.Locate(30.0, 1.0f), 99);
  for (float bin : grown.Bins) EXPECT_NEAR(bin, 1.0f, 1e-5);
}
