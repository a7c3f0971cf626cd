/*
 * Tests for the Ranmar generator: its self-test and the stderr lines it prints, and known values
 * after 20000 draws. Also checked are warnings for seeds out of range, reseeding with Init, and
 * that every draw is a multiple of 2^-24 in [0,1). The last test checks that batched integer draws
 * match single draws and leave an equal state.
 */
#include "core/ranmar.h"

#include <gtest/gtest.h>

TEST(Ranmar, PublishedSelfTestPassesAndReportsEachDraw) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RanmarTest(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TEST 0 OK\nTEST 1 OK\nTEST 2 OK\nTEST 3 OK\nTEST 4 OK\nTEST 5 OK\n");
}

TEST(Ranmar, PublishedValuesAfterTwentyThousandDraws) {
  Ranmar generator(1802, 9373);
  for (int n = 0; n < 20000; ++n) generator.Draw();
  const int expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  // Each draw is a multiple of 2^-24, so scaling by 16777216 gives an exact integer to compare.
  for (int value : expected) EXPECT_EQ(generator.Draw() * 16777216.0, value);
}

TEST(Ranmar, SeedRangesAndWarnings) {
  struct Case {
    int Ij, Kl;
    bool Warns;
  } cases[] = {
      {0, 0, false}, {31328, 30081, false}, {31329, 100, true}, {100, 30082, true}, {-1, 5, true}};
  const char* warning =
      "\nThe first SEED must have a value beetwen 0 and 31328\nThe second SEED beetwen 0 and "
      "30081\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ij);
    testing::internal::CaptureStderr();
    Ranmar generator(c.Ij, c.Kl);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Warns ? warning : "");
    for (int n = 0; n < 1000; ++n) {
      double u = generator.Draw();
      ASSERT_GE(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
  }
}

TEST(Ranmar, ReseedingRestartsTheSequence) {
  Ranmar a(12, 34), b(1, 2);
  double first[5];
  for (double& u : first) u = a.Draw();
  b.Init(12, 34);
  a.Init(12, 34);
  // Init fixes the whole state regardless of earlier draws, so a and b compare equal.
  EXPECT_EQ(a, b);
  for (double u : first) EXPECT_EQ(b.Draw(), u);
}

TEST(Ranmar, DrawsAreMultiplesOfTwoToTheMinus24) {
  Ranmar generator(1802, 9373);
  double sum = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    double scaled = generator.Draw() * 16777216.0;
    // The truncation through long gives back the same value only when scaled is a whole number.
    ASSERT_EQ(scaled, static_cast<double>(static_cast<long>(scaled)));
    sum += scaled / 16777216.0;
  }
  // The mean of 200000 uniform draws should lie within 0.005 of 0.5.
  EXPECT_NEAR(sum / n, 0.5, 0.005);
}

TEST(Ranmar, BatchedDrawsContinueTheSingleDraws) {
  // Batches of every length up to past a whole turn of the lag table, starting at
  // many places of it, give the single draws' values and leave the same state.
  Ranmar single(1802, 9373), batched(1802, 9373);
  int values[300];
  long drawn = 0;
  // Lengths go 1 to 39 one by one, then 40, 77, 114 and so on up to 299.
  for (int length = 1; length <= 300; length += length < 40 ? 1 : 37) {
    for (int start = 0; start < 97; start += 7, drawn += length + 1) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", after " << drawn << " draws");
      batched.DrawIntegers(values, length);
      for (int k = 0; k < length; ++k) ASSERT_EQ(values[k], single.DrawInteger()) << k;
      ASSERT_EQ(batched, single);
      // One extra draw on both shifts where the next batch starts, so batches begin at many table
      // positions.
      single.Draw();  // move the start through the lag table
      batched.Draw();
    }
  }
}
