/*
 * Checks the word-level parsers and the TokenReader built on them. ParseNumber and ParseInteger
 * must accept a word only when it parses in full, and must leave the output alone on failure.
 * TruncateToInteger turns a double into a 32-bit integer. TokenReader splits a stream on white
 * space and drops comments and a leading byte-order mark. It reports each failed read as
 * Unreadable or OutOfRange, keeping the word for messages, and gives the line of every word.
 */
#include "config/tokens.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {
// The value starts at -99 so each case shows the parser really wrote it. Because EXPECT_EQ on
// doubles uses ==, the "-0" case passes whether the result is 0.0 or -0.0.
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

// Each word must fail and leave the 7.0 untouched, so a bad word never overwrites a default.
// "1e400" overflows to an infinity and falls with the other non-finite words. "2 " shows that
// trailing white space makes a word partial.
TEST(ParseNumber, RejectsPartialAndNonFiniteWords) {
  for (const char* word : {"2OO", "nan", "inf", "-inf", "1e400", "-1e400", "0x10", "1e", "+-1",
                           "--1", "", "+", "-", "1,5", "1.5.2", "e5", "2 "}) {
    double value = 7.0;
    EXPECT_FALSE(ParseNumber(word, value)) << word;
    EXPECT_EQ(value, 7.0) << word;
  }
}

// The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit an
// int before the minus is applied. On a failed case the value is not checked.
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

// Truncation goes toward zero, so 2147483647.9 still fits. 2147483648.0 and -2147483649.0 lie one
// past either end and are refused.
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

// The tab and the blank line are ordinary separators. A failed read still uses up its word: after
// "12x" is Unreadable, the next NextInteger sees 99999999999, which is beyond 32 bits and so
// OutOfRange. Reading past the end is Unreadable, with an empty LastWord.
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
// Comments, a byte-order mark and CRLF line ends are no part of any word, and every
// word carries its line.
TEST(TokenReader, LeavesOutCommentsAndTheByteOrderMarkAndCountsLines) {
  // The cases cover comments that fill a line, follow a value or cut a word short. They also cover
  // a byte-order mark that counts only whole and only at the very start, and CRLF line ends where
  // '\r' never joins a word.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, int>> words;  // each with its line
  } cases[] = {
      {"comment lines", "# NumberOfImplants 5 was too few\nENERGY 7\n", {{"ENERGY", 2}, {"7", 2}}},
      {"comment after a value",
       "Temperature 300 # was ENERGY 2000\nSeed1 5",
       {{"Temperature", 1}, {"300", 1}, {"Seed1", 2}, {"5", 2}}},
      {"comment within a word",
       "Dose 1e14#comment ENERGY\nX",
       {{"Dose", 1}, {"1e14", 1}, {"X", 2}}},
      {"comment at the end without a line end", "A\n# B", {{"A", 1}}},
      {"empty comment lines", "#\n#\n\nA", {{"A", 4}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "ENERGY 7",
       {{"ENERGY", 1}, {"7", 1}}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"part of a mark is a word",
       "\xEF\xBB"
       "A B",
       {{"\xEF\xBB"
         "A",
         1},
        {"B", 1}}},
      {"a mark later on is a word", "A \xEF\xBB\xBF", {{"A", 1}, {"\xEF\xBB\xBF", 1}}},
      {"CRLF",
       "ENERGY 7\r\nDose 1e14\r\n# c\r\nX\r\n",
       {{"ENERGY", 1}, {"7", 1}, {"Dose", 2}, {"1e14", 2}, {"X", 4}}},
  };
  for (const Case& c : cases) {
    std::istringstream text(c.text);
    TokenReader in(text);
    std::vector<std::pair<std::string, int>> words;
    std::string word;
    while (in.Next(word)) words.emplace_back(word, in.Line());
    EXPECT_EQ(words, c.words) << c.what;
    // Once Next has returned false the reader must report the end, even when the text ended inside
    // a comment or after a lone mark.
    EXPECT_TRUE(in.AtEnd()) << c.what;
  }
}
}  // namespace
