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

TEST(PearsonIV, MomentsOfTwoBins) {
  Hist h;
  Fill(h, [](int i) { return i == 10 || i == 20 ? 1.0 : 0.0; });
  DepthMoments m = ComputeMoments(h);
  EXPECT_DOUBLE_EQ(m.Mean, 150.0);
  EXPECT_DOUBLE_EQ(m.Straggle, 50.0);
  EXPECT_DOUBLE_EQ(m.Skewness, 0.0);
  EXPECT_DOUBLE_EQ(m.Kurtosis, 1.0);
  Written w = WriteAndRead(h);
  ASSERT_EQ(w.Comments.size(), 6u);
  EXPECT_EQ(w.Comments[0], "#  Pearson IV moments:");
  EXPECT_EQ(w.Comments[1], "# Mean range m1 = 150");
  EXPECT_EQ(w.Comments[2], "# Straggle   m2 = 50");
  EXPECT_EQ(w.Comments[5], "# Cannot generate a Pearson IV");
  EXPECT_TRUE(w.Rows.empty());
}

TEST(PearsonIV, DegenerateHistogramsHaveNoProfile) {
  Hist single;
  Fill(single, [](int i) { return i == 40 ? 3.0 : 0.0; });
  Hist empty;
  Fill(empty, [](int) { return 0.0; });
  for (const Hist* h : {&single, &empty}) {
    Written w = WriteAndRead(*h);
    ASSERT_EQ(w.Comments.size(), 6u);
    EXPECT_EQ(w.Comments[5], "# Cannot generate a Pearson IV");
    for (const std::string& line : w.Comments) EXPECT_EQ(line.find("nan"), std::string::npos);
  }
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
  EXPECT_EQ(w.Rows[3][0], 3.0);  // depth in nm
  // The Pearson IV peak lies near the histogram's peak, not at the mean.
  std::size_t peak = 0;
  for (std::size_t i = 0; i < w.Rows.size(); ++i)
    if (w.Rows[i][2] > w.Rows[peak][2]) peak = i;
  EXPECT_NEAR(static_cast<double>(peak), 31.0, 3.0);
}
