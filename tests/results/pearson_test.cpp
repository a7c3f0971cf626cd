#include "results/pearson.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "transport/hist.h"

namespace fs = std::filesystem;

namespace {
struct Written {
  std::vector<std::string> Comments;
  std::vector<std::vector<double>> Rows;
};

Written WriteAndRead(const Hist& h) {
  char pattern[] = "/tmp/kestrane-pearson-XXXXXX";
  fs::path dir(mkdtemp(pattern));
  WritePearsonIV(h, (dir / "PearsonIV_01.dat").string());
  Written w;
  std::ifstream in(dir / "PearsonIV_01.dat");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) {
      w.Comments.push_back(line);
      continue;
    }
    std::istringstream row(line);
    std::vector<double> values;
    for (double v; row >> v;) values.push_back(v);
    w.Rows.push_back(values);
  }
  fs::remove_all(dir);
  return w;
}

// A histogram over [0, 1000) A with the given weight per bin.
void Fill(Hist& h, double (*weight)(int)) {
  h.Initialize(0, 1e10, 1e15);
  for (int i = 0; i < 100; ++i) h.DepthHisto[i] = weight(i);
  h.RealIons = 0;
  for (int i = 0; i < 100; ++i) h.RealIons += h.DepthHisto[i];
  h.MaxSampleDepth = 1000.0;
}
}  // namespace

TEST(PearsonIV, MomentSetsWithoutAPearsonIV) {
  // Bins at their centres. Two equal bins: kurtosis 1. Weights 1, 4, 1 at -100, 0 and
  // +100 A around 505 A: the Gaussian moment set (skewness 0, kurtosis 3), where A = 12,
  // b1 = 0, b0 = -sigma^2 and b2 = 0, so that b1^2 - 4 b0 b2 = 0 is not negative.
  const struct {
    double (*Weight)(int);
    double Mean, Straggle, Skewness, Kurtosis;
    const char *MeanLine, *StraggleLine;
  } cases[] = {
      {[](int i) { return i == 10 || i == 20 ? 1.0 : 0.0; }, 155.0, 50.0, 0.0, 1.0,
       "# Mean range m1 = 155", "# Straggle   m2 = 50"},
      {[](int i) { return i == 40 || i == 60 ? 1.0
                          : i == 50          ? 4.0
                                             : 0.0; }, 505.0,
       100.0 / std::sqrt(3.0), 0.0, 3.0, "# Mean range m1 = 505", "# Straggle   m2 = 57.735"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kurtosis);
    Hist h;
    Fill(h, c.Weight);
    const DepthMoments m = ComputeMoments(h);
    EXPECT_DOUBLE_EQ(m.Mean, c.Mean);
    EXPECT_DOUBLE_EQ(m.Straggle, c.Straggle);
    EXPECT_NEAR(m.Skewness, c.Skewness, 1e-12);
    EXPECT_NEAR(m.Kurtosis, c.Kurtosis, 1e-12);
    const Written w = WriteAndRead(h);
    ASSERT_EQ(w.Comments.size(), 6u);
    EXPECT_EQ(w.Comments[0], "#  Pearson IV moments:");
    EXPECT_EQ(w.Comments[1], c.MeanLine);
    EXPECT_EQ(w.Comments[2], c.StraggleLine);
    EXPECT_EQ(w.Comments[5], "# Cannot generate a Pearson IV");
    EXPECT_TRUE(w.Rows.empty());
  }
}

TEST(PearsonIV, DegenerateHistogramsHaveNoProfile) {
  Hist single;
  Fill(single, [](int i) { return i == 40 ? 3.0 : 0.0; });
  Hist empty;
  Fill(empty, [](int) { return 0.0; });
  Written w = WriteAndRead(single);
  ASSERT_EQ(w.Comments.size(), 6u);
  EXPECT_EQ(w.Comments[5], "# Cannot generate a Pearson IV");
  for (const std::string& line : w.Comments) EXPECT_EQ(line.find("nan"), std::string::npos);
  // No atom in the profile: no moments of 0, which would read as a range at the surface.
  w = WriteAndRead(empty);
  ASSERT_EQ(w.Comments.size(), 2u);
  EXPECT_EQ(w.Comments[1], NoImplantedAtomLine);
  EXPECT_TRUE(w.Rows.empty());
  EXPECT_EQ(ComputeMoments(single).Straggle, 0.0);
  EXPECT_EQ(ComputeMoments(single).Skewness, 0.0);
}

TEST(PearsonIV, SkewedProfileCarriesTheDose) {
  // A skewed peak with a longer tail towards depth: a Pearson IV moment set.
  Hist h;
  Fill(h, [](int i) {
    const double x = (i - 30) / 8.0;
    return std::exp(-0.5 * x * x) + 0.3 * std::exp(-std::fabs(i - 45) / 6.0);
  });
  DepthMoments m = ComputeMoments(h);
  Written w = WriteAndRead(h);
  ASSERT_EQ(w.Comments.size(), 5u) << "moments " << m.Skewness << " " << m.Kurtosis;
  ASSERT_GE(w.Rows.size(), 100u);
  ASSERT_LE(w.Rows.size(), 101u);
  double gauss = 0, pearson = 0;
  for (const auto& row : w.Rows) {
    ASSERT_EQ(row.size(), 3u);
    gauss += row[1] * 10.0 * 1e-8;
    pearson += row[2] * 10.0 * 1e-8;
  }
  EXPECT_NEAR(gauss, 1e15, 1e15 * 1e-5);
  EXPECT_NEAR(pearson, 1e15, 1e15 * 1e-5);
  EXPECT_EQ(w.Rows[3][0], 3.5);  // depth in nm, at the centre of bin 3
  // The Pearson IV peak lies near the histogram's peak, not at the mean.
  std::size_t peak = 0;
  for (std::size_t i = 0; i < w.Rows.size(); ++i)
    if (w.Rows[i][2] > w.Rows[peak][2]) peak = i;
  EXPECT_NEAR(static_cast<double>(peak), 31.0, 3.0);
}

TEST(PearsonIV, ProfileValuesOfASymmetricMomentSetComputedByHand) {
  // Weights 1, 10, 1 at -100, 0 and +100 A around 505 A (the centres of bins 40, 50 and
  // 60): skewness 0, kurtosis 6 and sigma^2 = 100^2 / 6. Then A = 42, b1 = 0,
  // b0 = -4 sigma^2 / 7, b2 = -1 / 7: the
  // Pearson IV is the Student-like density (1 + d^2 / (4 sigma^2))^-3.5, whose value at
  // its centre is Gamma(3.5) / (2 sigma sqrt(pi) Gamma(3)) = (15 / 32) / sigma per A.
  // The Gaussian of the same sigma has 1 / (sigma sqrt(2 pi)) there.
  Hist h;
  Fill(h, [](int i) { return i == 40 || i == 60 ? 1.0 : i == 50 ? 10.0 : 0.0; });
  const Written w = WriteAndRead(h);
  ASSERT_EQ(w.Comments.size(), 5u);
  ASSERT_GE(w.Rows.size(), 100u);
  const double sigma = 100.0 / std::sqrt(6.0);
  const double perCm = 1e8;  // A per cm
  const std::vector<double>& centre = w.Rows[50];
  EXPECT_EQ(centre[0], 50.5);  // nm
  EXPECT_NEAR(centre[1], 1e15 * perCm / (sigma * std::sqrt(2.0 * M_PI)), 1e15 * perCm * 1e-6);
  EXPECT_NEAR(centre[2], 1e15 * perCm * (15.0 / 32.0) / sigma, 1e15 * perCm * 1e-6);
  // 10 nm out, d^2 / (4 sigma^2) = 1.5: the density falls by 2.5^-3.5.
  EXPECT_NEAR(w.Rows[60][2] / centre[2], std::pow(2.5, -3.5), 1e-5);
  EXPECT_NEAR(w.Rows[40][2] / centre[2], std::pow(2.5, -3.5), 1e-5);
}

TEST(PearsonIV, MomentsAndProfilesAreThoseOfTheDepthHistogram) {
  // A quarter of the real ions ended above the surface: they are in no bin, so the
  // moments are the histogram's and both profiles carry the dose it holds.
  Hist h;
  Fill(h, [](int i) { return i == 40 || i == 60 ? 1.0 : i == 50 ? 10.0 : 0.0; });
  const Written inside = WriteAndRead(h);
  h.RealIons *= 4.0 / 3.0;
  const DepthMoments m = ComputeMoments(h);
  EXPECT_DOUBLE_EQ(m.Mean, 505.0);
  EXPECT_DOUBLE_EQ(m.Straggle, 100.0 / std::sqrt(6.0));
  EXPECT_EQ(m.Weight, 12.0);
  const Written w = WriteAndRead(h);
  ASSERT_EQ(w.Comments, inside.Comments);
  ASSERT_EQ(w.Rows.size(), inside.Rows.size());
  double gauss = 0, pearson = 0;
  for (std::size_t i = 0; i < w.Rows.size(); ++i) {
    EXPECT_NEAR(w.Rows[i][2], 0.75 * inside.Rows[i][2], 1e-5 * inside.Rows[i][2]);
    gauss += w.Rows[i][1] * 10.0 * 1e-8;
    pearson += w.Rows[i][2] * 10.0 * 1e-8;
  }
  EXPECT_NEAR(gauss, 0.75e15, 1e15 * 1e-5);
  EXPECT_NEAR(pearson, 0.75e15, 1e15 * 1e-5);
}
