/*
 * Tests for NumberText, which reads whitespace-separated tokens from a character range and
 * converts each token to a finite double or int only if the whole token parses. After each read it
 * reports the line of the token it just read. A refused token stays available through LastWord,
 * and the value passed in is left unchanged. SkipLine moves past header lines before numbers are
 * read.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Passes the string's bytes as a begin and end pair, so the string must outlive the reader.
NumberText Over(const std::string& text) {
  return NumberText(text.data(), text.data() + text.size());
}

TEST(NumberText, ReadsWholeFiniteNumbersAndNamesTheLineOfEach) {
  const std::string text = "  1.5\t+2\n\n-3e2\r\n\v4 \f";
  NumberText numbers = Over(text);
  double value = 0;
  const double expected[] = {1.5, 2, -300, 4};
  const int lines[] = {1, 1, 3, 4};
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(numbers.Next(value)) << k;
    EXPECT_EQ(value, expected[k]);
    EXPECT_EQ(numbers.Line(), lines[k]);
  }
  // At the end, Next fails with an empty LastWord and AtEnd true, which tells the end of the text
  // apart from a bad token.
  EXPECT_FALSE(numbers.Next(value));
  EXPECT_TRUE(numbers.LastWord().empty());
  EXPECT_TRUE(numbers.AtEnd());
}

TEST(NumberText, ATokenThatIsNotAFiniteNumberAsAWholeIsRefusedAndKept) {
  for (const std::string token : {"1.5x", "+", "nan", "inf", "1e999", "0x10", "--1", "1,5"}) {
    const std::string text = "7\n" + token + " 8";
    NumberText numbers = Over(text);
    double value = 0;
    ASSERT_TRUE(numbers.Next(value));
    EXPECT_FALSE(numbers.Next(value)) << token;
    EXPECT_EQ(numbers.LastWord(), token);
    EXPECT_EQ(numbers.Line(), 2);
    // The refused read left the 7 from the first call in place.
    EXPECT_EQ(value, 7);
  }
}

TEST(NumberText, IntegersAndSkippedLines) {
  const std::string text = "title\nsecond\n 12 3.5";
  NumberText numbers = Over(text);
  ASSERT_TRUE(numbers.SkipLine());
  ASSERT_TRUE(numbers.SkipLine());
  int count = 0;
  ASSERT_TRUE(numbers.Next(count));
  EXPECT_EQ(count, 12);
  EXPECT_EQ(numbers.Line(), 3);
  EXPECT_FALSE(numbers.Next(count));  // 3.5 is not an integer as a whole
  EXPECT_FALSE(numbers.SkipLine());
}
}  // namespace
