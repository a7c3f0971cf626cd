/*
 * Tests SSF::Init, which fills Phi and DPhi on ScreeningPoints radii 0.005 apart. The values come
 * from an analytic model for codes 0 and 2 to 5, and any other code outside 1 to 6 falls back to
 * the universal model. Code 1 reads rows "r phi dphi" from ssfZZZZ.dat. Code 6 reads "r phi" from
 * .wopd, differences Phi and writes the resulting table to .w. ScreeningFilePath finds these files
 * in TABLES3DDIR or the working directory, and unreadable or unusable files end the process with
 * status 300.
 */
#include "physics/screening.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "physics/nuclear_support.h"

namespace {

// Wraps construction and Init, since every test needs both.
std::unique_ptr<SSF> Screening(int Z1, int Z2, int code) {
  auto ssf = std::make_unique<SSF>();
  ssf->Init(Z1, Z2, code);
  return ssf;
}

// Rows "r phi [dphi]" with phi = 1 - 0.125 r and dphi = -0.125 + 0.0625 r at the given
// radii (exact binary values for radii such as 0.5 or 3).
std::string LinearRows(std::initializer_list<double> radii, bool withDerivative) {
  // The derivative column is deliberately not the slope of phi, so each column's interpolation can
  // be checked on its own.
  std::ostringstream rows;
  for (double r : radii) {
    rows << r << ' ' << 1.0 - 0.125 * r;
    if (withDerivative) rows << ' ' << -0.125 + 0.0625 * r;
    rows << '\n';
  }
  return rows.str();
}

using ScreeningFileTest = NuclearTableTest;

}  // namespace

TEST(SSF, ScreeningLengthUsesTheSameExponentForBothNumbers) {
  // For (1, 1): 0.4683766 / (1 + 1) = 0.2341883.
  EXPECT_NEAR(Screening(1, 1, 0)->ScreeningLength, 0.2341883, 1e-12);
  EXPECT_DOUBLE_EQ(Screening(5, 14, 0)->ScreeningLength,
                   0.4683766 / (std::pow(5.0, 0.23) + std::pow(14.0, 0.23)));
  // The formula is symmetric in Z1 and Z2, so swapping them gives the identical length.
  EXPECT_EQ(Screening(5, 14, 0)->ScreeningLength, Screening(14, 5, 0)->ScreeningLength);
}

TEST(SSF, ValueAtZeroOfEveryAnalyticModel) {
  const struct {
    int code;
    double phi0;
  } cases[] = {{0, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.00008}, {5, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_NEAR(Screening(5, 14, c.code)->Phi[0], c.phi0, 1e-12);
  }
}

TEST(SSF, CodesOutsideOneToSixAreTheUniversalModel) {
  const auto universal = Screening(5, 14, 0);
  // Negative, large and extreme codes all fall back to the universal model.
  for (int code : {7, -1, 100, -32768}) {
    const auto other = Screening(5, 14, code);
    for (int i = 0; i < ScreeningPoints; ++i) {
      ASSERT_EQ(other->Phi[i], universal->Phi[i]) << code;
      ASSERT_EQ(other->DPhi[i], universal->DPhi[i]) << code;
    }
  }
}

TEST(SSF, AnalyticModelsFollowTheirFormsOnTheGrid) {
  const auto ssf = Screening(5, 14, 0);
  const double a = ssf->ScreeningLength;
  for (int i : {0, 1, 100, 999}) {
    const double x = 0.005 * i / a;
    // The four coefficients sum to 1.0, which matches Phi[0] = 1 for code 0.
    const double expected = 0.18179 * std::exp(-3.2 * x) + 0.50986 * std::exp(-0.9423 * x) +
                            0.28018 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
    EXPECT_NEAR(ssf->Phi[i], expected, 1e-15);
  }
  const auto bohr = Screening(5, 14, 5);
  // Grid index 200 is r = 1.0.
  EXPECT_NEAR(bohr->Phi[200], std::exp(-1.0 / a), 1e-15);
  EXPECT_NEAR(bohr->DPhi[200], -std::exp(-1.0 / a) / a, 1e-13);
  // Thomas-Fermi at x = 12^0.6666666 is 2^-3.7341299477221805.
  EXPECT_DOUBLE_EQ(ScreenThomasFermi(std::pow(12.0, 0.6666666)), std::pow(2.0, -3.7341299477221805));
}

// The derivative column of every analytic model is the slope of its Phi column.
TEST(SSF, DerivativesMatchTheSlopeOfPhi) {
  for (int code : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE(code);
    const auto ssf = Screening(5, 14, code);
    for (int i : {50, 300, 900}) {
      // A central difference spans two steps, 0.01.
      const double slope = (ssf->Phi[i + 1] - ssf->Phi[i - 1]) / 0.01;
      EXPECT_NEAR(ssf->DPhi[i], slope, 0.02 * std::fabs(slope) + 1e-9);
    }
  }
}

TEST(SSF, ThomasFermiDerivativeIsTheBackwardDifferenceAndFiniteAtZero) {
  const auto ssf = Screening(5, 14, 2);
  // The difference below index 0 starts from phi = 1 at r = 0; × 200 divides by the 0.005 step.
  EXPECT_EQ(ssf->DPhi[0], (ssf->Phi[0] - 1.0) * 200);
  for (int i = 1; i < ScreeningPoints; ++i) {
    ASSERT_EQ(ssf->DPhi[i], (ssf->Phi[i] - ssf->Phi[i - 1]) * 200) << i;
    ASSERT_TRUE(std::isfinite(ssf->DPhi[i]));
  }
}

TEST(ExpSumScreening, IsTheUniversalModel) {
  ExpSumScreening sum;
  sum.InitUniversal();
  for (double x : {0.0, 0.3, 2.0, 17.5}) {
    double phi, dphi, sumPhi, minusDerivative;
    ScreenUniversal(x, phi, dphi);
    sum.PhiAndDerivative(x, sumPhi, minusDerivative);
    EXPECT_NEAR(sum.Phi(x), phi, 1e-15);
    EXPECT_NEAR(sumPhi, phi, 1e-15);
    // PhiAndDerivative returns minus the derivative, hence −dphi.
    EXPECT_NEAR(minusDerivative, -dphi, 1e-15);
  }
}

TEST(ScreeningFilePath, DefaultsToTheWorkingDirectory) {
  unsetenv("TABLES3DDIR");
  // Without TABLES3DDIR, the path starts with "./".
  EXPECT_EQ(ScreeningFilePath(5, 14, "dat"), "./ssf0514.dat");
  setenv("TABLES3DDIR", "/some/where/x", 1);  // the directory /some/where/x
  EXPECT_EQ(ScreeningFilePath(5, 14, "wopd"), "/some/where/x/ssf0514.wopd");
  unsetenv("TABLES3DDIR");
}

TEST_F(ScreeningFileTest, SpecificFunctionInterpolatesBetweenRowsFromRowOneOn) {
  // Row 0 lies off the line and never serves: radii below row 1 are extrapolated from
  // rows 1 and 2; radii beyond the last row from the last two.
  WriteFile(Dir() + "ssf0514.dat",
            "0.0 7.0 7.0\n" + LinearRows({0.5, 1.0, 2.0, 3.0, 4.0}, true));
  const auto ssf = Screening(5, 14, 1);
  // Radii 0 and 0.25 lie below row 1 (0.5) and 4.995 lies past the last row (4.0), so these
  // indices test extrapolation at both ends.
  for (int i : {0, 50, 100, 150, 333, 400, 999}) {
    const double r = 0.005 * i;
    EXPECT_NEAR(ssf->Phi[i], 1.0 - 0.125 * r, 1e-12) << i;
    EXPECT_NEAR(ssf->DPhi[i], -0.125 + 0.0625 * r, 1e-12) << i;
  }
  // A grid radius equal to a row's radius yields that row's values exactly.
  EXPECT_EQ(ssf->Phi[200], 0.875);
  // Index 400 is r = 2.0: −0.125 + 0.0625 × 2 = 0.
  EXPECT_EQ(ssf->DPhi[400], 0.0);
}

TEST_F(ScreeningFileTest, SpecificFunctionWithoutDerivativeDifferencesAndWritesItsTable) {
  WriteFile(Dir() + "ssf0514.wopd", LinearRows({0.0, 0.5, 1.0, 5.0}, false));
  // Code 6 reads the .wopd file, which has no derivative column.
  const auto ssf = Screening(5, 14, 6);
  // DPhi[0] is (Phi[0] − 1) × 200, and Phi[0] = 1 here.
  EXPECT_EQ(ssf->DPhi[0], 0.0);  // Phi starts at 1
  // r = 0.05 lies between rows 0 and 0.5 of the line, slope −0.125.
  EXPECT_NEAR(ssf->DPhi[10], -0.125, 1e-9);
  std::istringstream written(ReadFile(Dir() + "ssf0514.w"));
  int lines = 0;
  double r, phi, dphi;
  while (written >> r >> phi >> dphi) {
    EXPECT_NEAR(r, 0.005 * lines, 1e-9);
    EXPECT_NEAR(phi, ssf->Phi[lines], 1e-5);
    ++lines;
  }
  EXPECT_EQ(lines, ScreeningPoints);
  // Only the generated .w is added beside the input; no other file is written.
  EXPECT_EQ(Listing(), "ssf0514.w ssf0514.wopd");
}

TEST_F(ScreeningFileTest, DerivativeAtZeroStartsFromOne) {
  // Rows 1 and 2 extrapolate to Phi(0) = 0.8; row 0 does not serve.
  WriteFile(Dir() + "ssf0514.wopd", "0.0 7.0\n1.0 0.7\n2.0 0.6\n");
  const auto ssf = Screening(5, 14, 6);
  // Rows (1, 0.7) and (2, 0.6) have slope −0.1, which extrapolates to 0.8 at r = 0.
  EXPECT_NEAR(ssf->Phi[0], 0.8, 1e-12);
  // (0.8 − 1) × 200 = −40.
  EXPECT_NEAR(ssf->DPhi[0], (0.8 - 1.0) * 200, 1e-9);
}

TEST_F(ScreeningFileTest, MissingFilesEndWithStatus300) {
  // The anchored patterns must match all of stderr, and the two messages differ in punctuation
  // after "Error".
  EXPECT_EXIT(Screening(5, 14, 1), ::testing::ExitedWithCode(300 % 256),
              "^# Error: SSF::Init, I can't read the specific screening function "
              ".*ssf0514\\.dat\n$");
  EXPECT_EXIT(Screening(5, 14, 6), ::testing::ExitedWithCode(300 % 256),
              "^# Error, SSF::Init, I can't read the specific screening function "
              ".*ssf0514\\.wopd\n$");
}

TEST_F(ScreeningFileTest, UnusableFilesEndWithStatus300) {
  std::string tooMany;
  // Writes MaxScreeningRows + 1 rows, one more than allowed.
  for (int i = 0; i <= MaxScreeningRows; ++i) tooMany += std::to_string(0.01 * i) + " 1 0\n";
  const struct {
    const char* what;
    std::string rows;
    const char* message;
  } cases[] = {
      {"two rows", "0 1 0\n1 0.5 0\n", "has 2 rows, at least 3 needed"},
      {"too many rows", tooMany, "has more than 1088 rows"},
      {"radii not increasing", "0 1 0\n1 0.5 0\n1 0.4 0\n2 0.2 0\n", "radii that do not increase"},
      {"unreadable number", "0 1 0\n1 0.5 x\n2 0.2 0\n3 0.1 0\n", "number that cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Dir() + "ssf0514.dat", c.rows);
    EXPECT_EXIT(Screening(5, 14, 1), ::testing::ExitedWithCode(300 % 256), c.message);
  }
}

TEST_F(ScreeningFileTest, AnIncompleteLastRowIsNotARow) {
  // The trailing "4.0 0.6" lacks dphi, so the last row stays at 3.0.
  WriteFile(Dir() + "ssf0514.dat", LinearRows({0.0, 1.0, 2.0, 3.0}, true) + "4.0 0.6");
  const auto ssf = Screening(5, 14, 1);
  // r = 4.995 is extrapolated from rows 2 and 3 along the same line: 0.375625.
  EXPECT_NEAR(ssf->Phi[999], 1.0 - 0.125 * 4.995, 1e-12);
}
