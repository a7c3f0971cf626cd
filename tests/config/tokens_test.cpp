#include "config/tokens.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
TEST(ParseNumber, AcceptsWhatFormattedInputReadsAsAWholeWord) {
  struct Case {
    const char* word;
    double value;
  } cases[] = {{"200", 200.0}, {"-1.7", -1.7}, {"+2.5e3", 2500.0}, {".5", 0.5},   {"5.", 5.0},
               {"1e13", 1e13}, {"-0", 0.0},    {"0.0", 0.0},       {"1E-3", 1e-3}};
  for (const Case& c : cases) {
    double value = -99.0;
    EXPECT_TRUE(ParseNumber(c.word, value)) << c.word;
    EXPECT_EQ(value, c.value) << c.word;
  }
}

TEST(ParseNumber, RejectsPartialAndNonFiniteWords) {
  for (const char* word : {"2OO", "nan", "inf", "-inf", "1e400", "-1e400", "0x10", "1e", "+-1",
                           "--1", "", "+", "-", "1,5", "1.5.2", "e5", "2 "}) {
    double value = 7.0;
    EXPECT_FALSE(ParseNumber(word, value)) << word;
    EXPECT_EQ(value, 7.0) << word;
  }
}

TEST(ParseInteger, AcceptsSignedDecimalsThatFit32Bits) {
  struct Case {
    const char* word;
    bool ok;
    std::int32_t value;
  } cases[] = {{"14", true, 14},
               {"-3", true, -3},
               {"+7", true, 7},
               {"2147483647", true, 2147483647},
               {"-2147483648", true, -2147483647 - 1},
               {"2147483648", false, 0},
               {"1.5", false, 0},
               {"1e3", false, 0},
               {"", false, 0},
               {"+-1", false, 0},
               {"12a", false, 0}};
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseInteger(c.word, value), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

TEST(TruncateToInteger, TruncatesTowardZeroWithinRange) {
  struct Case {
    double number;
    bool ok;
    std::int32_t value;
  } cases[] = {{2.9, true, 2},
               {-1.7, true, -1},
               {2.5e3, true, 2500},
               {2147483647.9, true, 2147483647},
               {-2147483648.9, true, -2147483647 - 1},
               {2147483648.0, false, 0},
               {-2147483649.0, false, 0},
               {1e10, false, 0}};
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(TruncateToInteger(c.number, value), c.ok) << c.number;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.number;
    }
  }
}

TEST(TokenReader, SplitsOnAnyWhiteSpaceAndReportsWhatItCouldNotRead) {
  std::istringstream text("  ENERGY\t5e3\n\nSeed1 12x  99999999999");
  TokenReader in(text);
  std::string word;
  double number = 0;
  std::int32_t integer = 0;
  ASSERT_TRUE(in.Next(word));
  EXPECT_EQ(word, "ENERGY");
  EXPECT_EQ(in.NextNumber(number), ReadResult::Ok);
  EXPECT_EQ(number, 5e3);
  ASSERT_TRUE(in.Next(word));
  EXPECT_EQ(in.NextInteger(integer), ReadResult::Unreadable);
  EXPECT_EQ(in.LastWord(), "12x");
  EXPECT_EQ(in.NextInteger(integer), ReadResult::OutOfRange);
  EXPECT_EQ(in.NextNumber(number), ReadResult::Unreadable);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(in.LastWord(), "");
}
}  // namespace
