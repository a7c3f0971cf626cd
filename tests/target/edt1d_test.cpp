/*
 * Checks EDT1D, a radial density table read from a file of radius and density numbers and looked
 * up in log space. The cases cover where reading stops, what it reports, interpolation and
 * extrapolation, rs, the fatal diagnostics naming file and line, and the hinted lookup. Files are
 * written into a ScopedTableDirectory and read with flag 1, which takes them from that directory.
 */
#include "target/edt1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "target/target_support.h"

namespace {
// count points at r = 0.01 n, the density falling from 1 to exp(-8) = 3.4e-4, below
// the density at which a table may end.
std::string Pairs(int count) {
  std::ostringstream text;
  for (int n = 1; n <= count; ++n) text << n * 0.01 << " " << std::exp(-8.0 * n / count) << "\n";
  return text.str();
}

std::string ShippedFile(int Z) {
  return ReadFile(std::string(KESTRANE_SOURCE_DIR) + "/data/N" + std::to_string(Z) + ".den");
}

// The text with its line `line` (1-based) replaced.
std::string WithLine(const std::string& text, int line, const std::string& replacement) {
  std::istringstream in(text);
  std::string result, row;
  // Lines count from 1, and every line, the last one included, ends with a newline.
  for (int n = 1; std::getline(in, row); ++n) result += (n == line ? replacement : row) + "\n";
  return result;
}

std::string FirstLines(const std::string& text, int count) {
  std::istringstream in(text);
  std::string result, row;
  for (int n = 1; n <= count && std::getline(in, row); ++n) result += row + "\n";
  return result;
}

// The tables are large: keep them off the stack.
std::unique_ptr<EDT1D> Read(const ScopedTableDirectory& dir, const std::string& contents) {
  dir.Write("N07.den", contents);
  auto table = std::make_unique<EDT1D>();
  table->ReadTable("N07.den", 1);
  return table;
}
}  // namespace

TEST(EDT1D, ConstructorHoldsOnePointAndLastOne) {
  auto table = std::make_unique<EDT1D>();
  EXPECT_EQ(table->Last, 1);
  EXPECT_EQ(table->R[0], 0.0);
  EXPECT_EQ(table->LnRho[0], 0.0);
}

TEST(EDT1D, ReadsTheWholeFileAndALastPairWithoutDensityEndsIt) {
  ScopedTableDirectory dir;
  // Last indexes the final point, so 2000 points give 1999.
  EXPECT_EQ(Read(dir, Pairs(2000))->Last, 1999);
  // A negative radius as the very last pair ends the table at the pair before it; the death test
  // shows that the same pair followed by another is fatal.
  EXPECT_EQ(Read(dir, Pairs(5) + "-1.0 2.0\n")->Last, 4);
  EXPECT_EQ(Read(dir, Pairs(6) + "1.0 0.0\n\n")->Last, 5);
  // Blank lines before and after the pairs are skipped.
  EXPECT_EQ(Read(dir, "\n" + Pairs(4) + "\n\n")->Last, 3);
  EXPECT_EQ(Read(dir, ShippedFile(14))->Last, 1998);
  // Numbers pair up regardless of line breaks: 3.0 closes the third line and 0.0001 fills the
  // fourth, making the point (3.0, 0.0001) and hence RMax 3.0. LnRho holds the natural log.
  auto table = Read(dir, "0.5 2.0\n1.0 1.0\n2.0 0.5 3.0\n0.0001\n");
  EXPECT_EQ(table->R[0], 0.5);
  EXPECT_DOUBLE_EQ(table->LnRho[0], std::log(2.0));
  EXPECT_EQ(table->RMax(), 3.0);
}

TEST(EDT1D, ReportsTheFileItRead) {
  ScopedTableDirectory dir;
  dir.Write("N07.den", Pairs(10));
  auto table = std::make_unique<EDT1D>();
  testing::internal::CaptureStderr();
  table->ReadTable("N07.den", 1);
  // ND is Last, so 10 points give 9.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(" + dir.Path() + "N07.den) ND = 9\n");
}

TEST(EDT1D, DensityIsLogLinearAndExtrapolatesTheEndSegments) {
  ScopedTableDirectory dir;
  // Point 0 never takes part: its density would bend every lookup below R[1].
  auto table = Read(dir, "0.1 1000.0\n1.0 8.0\n2.0 4.0\n3.0 1.0\n4.0 0.5\n12.0 0.0001220703125\n");
  EXPECT_EQ(table->Density(0.0), 0.0);
  EXPECT_EQ(table->Density(-1.0), 0.0);
  // Densities halve per unit from 8 at r = 1 to 0.5 at r = 4, then fall by 2^−12 over 4..12, which
  // is 2^−1.5 per unit. Log-linear steps give geometric means between points, and the end segments
  // extend their slopes: r = 0.5 lies half a unit before R[1], giving 8·2^0.5 = √128.
  struct Case {
    double r, expected;
  } cases[] = {
      {1.0, 8.0},
      {1.5, std::sqrt(32.0)},
      {2.0, 4.0},
      {2.5, 2.0},
      {3.5, std::sqrt(0.5)},
      {4.0, 0.5},
      {5.0, 0.5 * std::pow(2.0, -1.5)},
      {14.0, 0.5 * std::pow(2.0, -15)},  // beyond the last radius: through points 4 and 5
      {0.5, std::sqrt(128.0)},           // below R[1]: through points 1 and 2
  };
  for (const Case& c : cases)
    EXPECT_NEAR(table->Density(c.r), c.expected, 1e-12 * c.expected) << c.r;
}

TEST(EDT1D, RsOfTheDensity) {
  ScopedTableDirectory dir;
  auto table = Read(dir, "1.0 1.0\n2.0 1.0\n3.0 1.0\n4.0 1e-4\n");
  // rs = (3 / (4 pi rho))^(1/3) in bohr, rho in electrons per A^3.
  EXPECT_NEAR(table->Rs(2.5), std::cbrt(3.0 / (4.0 * M_PI)) / 0.529177210903, 1e-6);
  // Density(0) is 0, so Rs at r = 0 trips the assertion on a zero value.
  EXPECT_DEATH(table->Rs(0.0), "Value != 0.0");
}

TEST(EDT1DDeathTest, AFileThatIsMissingGarbledOrCutShortEndsWith300NamingFileAndLine) {
  ScopedTableDirectory dir;
  auto table = std::make_unique<EDT1D>();
  // The expected message is a regular expression, hence the escaped parentheses and caret; 300 %
  // 256 is the status the exit leaves.
  EXPECT_EXIT(table->ReadTable("N99.den", 1), testing::ExitedWithCode(300 % 256),
              "\n# Error: EDT1D::ReadTable, File \\(1D\\) not found: " + dir.Path() + "N99.den\n");
  // Most cases damage a single line of the shipped silicon file, so the rest of it is a valid
  // table.
  const std::string silicon = ShippedFile(14);
  const struct {
    std::string contents, message;
  } cases[] = {
      {WithLine(silicon, 382, "garbage"), "N07.den, line 382: 'garbage' is not a finite number"},
      {WithLine(silicon, 382, "1.0e-1x 2.0"), "line 382: '1.0e-1x' is not a finite number"},
      {WithLine(silicon, 500, "2.4 nan"), "line 500: 'nan' is not a finite number"},
      {WithLine(silicon, 9, "1e999 1.0"), "line 9: '1e999' is not a finite number"},
      {Pairs(7) + "7.0 oops\n", "line 8: 'oops' is not a finite number"},
      {Pairs(7) + "7.0\n", "line 8: the radius has no density"},
      {Pairs(5) + "-1.0 2.0\n" + "7.0 1e-9\n",
       "line 6: a negative radius or a density not above 0"},
      {Pairs(2001), "line 2001: the table holds more than 2000 points"},
      {Pairs(3) + "0.0 1e-4\n", "line 4: the radius is not above the one before"},
      {"1.0 1.0\n1.0 1.0\n2.0 1.0\n3.0 1.0\n", "line 2: the radius is not above the one before"},
      {"", "N07.den: it holds 0 valid points; at least 4 are needed"},
      {Pairs(3), "it holds 3 valid points; at least 4 are needed"},
      // The first 20 lines or the first half of a shipped file: ends inside the atom.
      {FirstLines(silicon, 20),
       "line 20: the table ends at r = 0.0053984 A with the density still "
       "49.2.* electrons/A\\^3 \\(above 0.001\\): the file is cut short"},
      {FirstLines(silicon, 1000),
       "line 1000: the table ends at r = 0.524023 A with the density still 0.198"},
  };
  for (const auto& c : cases) {
    dir.Write("N07.den", c.contents);
    EXPECT_EXIT(table->ReadTable("N07.den", 1), testing::ExitedWithCode(300 % 256), c.message)
        << c.message;
  }
}

TEST(EDT1D, WithoutTheFlagTheFileIsTakenFromTheWorkingDirectory) {
  ScopedTableDirectory dir;
  dir.Write("N07.den", Pairs(4));
  // The working directory is restored afterwards, and EDTDIR is removed so that only the working
  // directory can supply the file.
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  unsetenv("EDTDIR");
  auto table = std::make_unique<EDT1D>();
  table->ReadTable("N07.den", 0);
  std::filesystem::current_path(previous);
  EXPECT_EQ(table->Last, 3);
}

TEST(EDT1D, TheWalkFromAHintFindsTheBracketOfTheBisection) {
  ScopedTableDirectory dir;
  dir.CopyRadialFiles({14});
  auto table = std::make_unique<EDT1D>();
  testing::internal::CaptureStderr();
  table->ReadTable("N14.den", 1);
  testing::internal::GetCapturedStderr();
  ASSERT_GT(table->Last, 1900);  // the shipped silicon density
  // The edge cases are zero, a radius below R[1], grid points, the last segment, and radii far
  // past the end.
  std::vector<double> radii = {0.0,
                               1e-9,
                               table->R[1],
                               table->R[2],
                               table->R[table->Last - 1],
                               table->RMax(),
                               2 * table->RMax(),
                               1e300};
  for (int n = 0; n < 4000; ++n) radii.push_back(0.002 * n);                 // sweeping out
  for (int n = 4000; n > 0; --n) radii.push_back(0.0021 * n);                // and back
  for (int n = 0; n < 2000; ++n) radii.push_back(std::fmod(n * 7.31, 9.0));  // jumping
  // One hint is carried through every lookup, so each starts from wherever the last one ended; the
  // result must equal the plain lookup exactly, not nearly.
  int hint = 0;
  for (double r : radii) {
    const double walked = table->Density(r, hint);
    EXPECT_EQ(walked, table->Density(r)) << r;
  }
}
