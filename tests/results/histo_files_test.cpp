/*
 * Checks the result writers on small hand-made samples: the hidden depth histogram and its dose
 * share, the hidden path-length histogram, the 3D grid in binary and text form, the coordinate
 * list and the Pearson IV file. The ResultFiles fixture points OutputDir at a fresh temporary
 * directory, which TearDown restores and removes, and Lines reads a written file back line by
 * line. One test turns OutputDir into a missing directory to check that every writer reports and
 * counts a file it cannot create.
 */
#include "results/histo_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/input.h"
#include "core/unwritten.h"
#include "core/vector.h"
#include "results/histo3d.h"
#include "results/pearson.h"
#include "transport/hist.h"

namespace fs = std::filesystem;

namespace {
class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrane-results-XXXXXX";
    dir = mkdtemp(pattern);
    saved = OutputDir;
    OutputDir = dir.string();
  }
  void TearDown() override {
    OutputDir = saved;
    fs::remove_all(dir);
  }
  std::vector<std::string> Lines(const std::string& name) {
    std::ifstream in(dir / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path dir;
  std::string saved;
};

void Fill(Hist& h) {
  h.Initialize(0, 1e10, 1e15);
  // Depths 100 and 50 (twice), weights 1, 0.5 and 0.5, values 150, 60 and 80: this gives 2 real
  // ions from 3 samples, and depth 50 holds weight 1 from two samples.
  h.AddSample(100.0, 1.0, 150.0);
  h.AddSample(50.0, 0.5, 60.0);
  h.AddSample(50.0, 0.5, 80.0);
  h.MakeHistograms();
}

std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}
}  // namespace

TEST_F(ResultFiles, DepthHistogramLayoutAndDoseShare) {
  Hist h;
  Fill(h);
  SaveHisto(h, 1, "Histo1D.", 0, 25, 100);
  std::vector<std::string> partial = Lines(".Histo1D._01");
  // One header line and 100 bins; the header reads 25 jobs, 2 real ions and 3 samples.
  ASSERT_EQ(partial.size(), 101u);
  EXPECT_EQ(partial[0], "# 25 2 3");
  // f = 1e15 x 100 / 2 x 1e8 / 100 A, a quarter of it after 25 of 100 jobs.
  const double f = 1e15 * 100 / 2.0 * 1e8 / 100.0;
  std::vector<double> row = Numbers(partial[51]);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_DOUBLE_EQ(row[0], 5.05);  // the centre of the bin [50, 51) A, in nm
  EXPECT_NEAR(row[1], 1.0 * f / 4, 1e-5 * f);
  // Two samples in the bin give a relative error of 1 / sqrt 2, placed below and above the value
  // in the third and fourth columns.
  const double error = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(row[2], (1.0 - error) * f / 4, 1e-5 * f);
  EXPECT_NEAR(row[3], (1.0 + error) * f / 4, 1e-5 * f);

  // The rows written at the end of 100 of 100 jobs must equal those written with the fourth
  // argument 1 after 25 of 100, so with 1 the 25/100 share does not reduce the rows. Only the
  // headers differ, and they are left out of the comparison.
  SaveHisto(h, 1, "Histo1D.02", 0, 100, 100);
  SaveHisto(h, 1, "Histo1D.", 1, 25, 100);
  std::vector<std::string> atEnd = Lines(".Histo1D.02_01"), full = Lines(".Histo1D._01");
  EXPECT_EQ(std::vector<std::string>(atEnd.begin() + 1, atEnd.end()),
            std::vector<std::string>(full.begin() + 1, full.end()));
  h.Samples.DeleteAll();
}

TEST_F(ResultFiles, ValueHistogramLayout) {
  Hist h;
  Fill(h);
  SaveHistoR(h, 3, "Histo1D.");
  std::vector<std::string> lines = Lines(".D_Histo1D._03");
  // Three header lines and then 100 bins; bin 40 is centred at 40.5 x 1.5 = 60.75 A, printed as
  // 6.075 nm.
  ASSERT_EQ(lines.size(), 103u);
  EXPECT_EQ(lines[0], "#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions");
  EXPECT_EQ(lines[1], "# 2 3");
  EXPECT_EQ(lines[2], "#  Distance_travelled(nm), Conc. (at/cm^3");
  EXPECT_EQ(Numbers(lines[3 + 40])[0], 6.075);  // the centre of bin 40 (1.5 A wide), in nm
  EXPECT_GT(Numbers(lines[3 + 40])[1], 0.0);
  h.Samples.DeleteAll();
}

TEST_F(ResultFiles, SpeciesWithoutSamplesGiveFiniteZeros) {
  Hist h;
  h.Initialize(0, 1e10, 1e15);
  h.MakeHistograms();
  // With no samples there is no weight to divide by, yet every row must still print as numbers.
  SaveHisto(h, 2, "Histo1D.", 1, 0, 10);
  for (const std::string& line : Lines(".Histo1D._02"))
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
}

// Every writer names the file that it cannot write with the system's reason and counts
// it; the caller goes on with its other results.
TEST_F(ResultFiles, AFileThatCannotBeWrittenIsReportedAndCounted) {
  Hist h;
  Fill(h);
  Histo3D grid;
  grid.AddSample(10.0, 1.0, -1.0, 1.0, 12.0);
  // A directory that does not exist makes every create fail with ENOENT, whose text is the reason
  // expected below.
  OutputDir = (dir / "missing").string();
  const std::string in = OutputDir + "/", reason = ": No such file or directory\n";
  // Each case expects one error line per file. The 3D grid with its text form fails on the .dat
  // and still tries the .bin, so it reports two.
  const struct {
    const char* what;
    std::function<void()> write;
    std::string err;
  } cases[] = {
      {"depth histogram", [&] { SaveHisto(h, 1, "Histo1D.", 1, 1, 1); },
       "# Error: SaveHisto, Can't create " + in + ".Histo1D._01" + reason},
      {"path-length histogram", [&] { SaveHistoR(h, 1, "Histo1D."); },
       "# Error: SaveHistoR, Can't create " + in + ".D_Histo1D._01" + reason},
      {"3D grid", [&] { SaveHisto3D(grid, 1, 0, 1e15, 29.5); },
       "# Error: SaveHisto3D, Can't create " + in + "Ion.01.histo3D.bin" + reason},
      {"3D grid with its text form", [&] { SaveHisto3D(grid, 1, 1, 1e15, 29.5); },
       "# Error: SaveHisto3D, Can't create " + in + "Ion.01.histo3D.dat" + reason +
           "# Error: SaveHisto3D, Can't create " + in + "Ion.01.histo3D.bin" + reason},
      {"coordinates", [&] { WriteIonCoordinates(grid, 1, 1e15); },
       "# Error: WriteIonCoordinates, Can't create " + in + "Ion.01.coordinates.dat" + reason},
      {"Pearson IV profile", [&] { SavePearsonIV(h, 1); },
       "# Error: SavePearsonIV, Can't create " + in + "PearsonIV_01.dat" + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = UnwrittenResults();
    testing::internal::CaptureStderr();
    c.write();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    // The counter must rise by exactly the number of error lines, 1 or 2.
    EXPECT_EQ(UnwrittenResults() - before, std::count(c.err.begin(), c.err.end(), '\n'));
  }
  h.Samples.DeleteAll();
  grid.Positions.DeleteAll();
}

TEST_F(ResultFiles, GridFilesLayoutAndConcentrations) {
  Histo3D grid;
  grid.AddSample(200.0, 10.0, -5.0, 1.0, 300.0);  // deepest, largest Y: the last cells
  grid.AddSample(100.0, -10.0, 5.0, 2.0, 150.0);
  grid.AddSample(-3.0, 0.0, 0.0, 1.0, 3.0);          // above the surface: only "outside"
  grid.AddSample(std::nan(""), 0.0, 0.0, 1.0, 0.0);  // skipped
  // With the fourth argument 1, both the .bin and the .dat are written.
  SaveHisto3D(grid, 1, 1, 1e15, 29.5);

  std::ifstream bin(dir / "Ion.01.histo3D.bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  // 60 header bytes (three 32-bit counts and six double bounds), then 50 x 50 x 50 = 125000
  // doubles of 8 bytes.
  ASSERT_EQ(bytes.size(), 1000060u);
  std::int32_t n[3];
  std::memcpy(n, bytes.data(), sizeof n);
  EXPECT_EQ(n[0], 50);
  EXPECT_EQ(n[2], 50);
  double bounds[6];
  // From byte 12 the bounds run X min, X max, Y min, Y max, Z min, Z max in A; the sample at -3
  // does not lower X below 0.
  std::memcpy(bounds, bytes.data() + 12, sizeof bounds);
  EXPECT_EQ(bounds[0], 0.0);
  EXPECT_EQ(bounds[1], 200.0);
  EXPECT_EQ(bounds[2], -10.0);
  EXPECT_EQ(bounds[3], 10.0);
  EXPECT_EQ(bounds[4], -5.0);
  EXPECT_EQ(bounds[5], 5.0);
  std::vector<double> cells(125000);
  std::memcpy(cells.data(), bytes.data() + 60, cells.size() * sizeof(double));
  // Each cell is 200/50 by 20/50 by 10/50 A, and 1e-24 turns A^3 into cm^3, so concentration times
  // volume is the number of atoms in the cell.
  const double volume = (200 * 0.02) * (20 * 0.02) * (10 * 0.02);
  double sum = 0;
  for (double c : cells) sum += c * volume * 1e-24;
  // The inside weight 3 of the total 4 carries 3/4 of dose x area.
  EXPECT_NEAR(sum, 1e15 * 29.5 * 1e-16 * 0.75, 1e-6);
  // Cells run with Z fastest, then Y, then X: index (ix x 50 + iy) x 50 + iz.
  EXPECT_GT(cells[(49 * 50 + 49) * 50 + 0], 0.0);  // X = 200, Y = 10, Z = -5
  EXPECT_GT(cells[(25 * 50 + 0) * 50 + 49], 0.0);  // X = 100, Y = -10, Z = 5

  std::vector<std::string> text = Lines("Ion.01.histo3D.dat");
  // Six header lines, one row per cell, a blank line after each 50 rows (2500) and 50 more.
  ASSERT_EQ(text.size(), 6u + 125000u + 2500u + 50u);
  EXPECT_EQ(text[0], "# Real Ions    = 4.0");
  EXPECT_EQ(text[1], "# Virtual Ions = 4");
  // The sample at depth -3 carries weight 1 of the 4, hence 25.00 % outside.
  EXPECT_EQ(text[2], "# Real Ions outside = 25.00 %");
  EXPECT_EQ(text[5], "#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)");
  // The first row sits at the lower bounds in nm (X 0, Y -10 A, Z -5 A) and holds no ion.
  EXPECT_EQ(text[6], "      0.00      -1.00      -0.50             0");
  EXPECT_EQ(text[56], "");
  grid.Positions.DeleteAll();
}

TEST_F(ResultFiles, GridHeaderRecordsTheExtentItUsesForAnAxisWithoutSpread) {
  // An axis on which every sample sits at 0 gets cells of 1 A / 50: its header says so.
  const struct {
    std::vector<Vector> Samples;
    double Bounds[6];
  } cases[] = {
      {{{200.0, 0.0, 0.0}, {100.0, 0.0, 0.0}}, {0.0, 200.0, 0.0, 1.0, 0.0, 1.0}},
      {{{0.0, 0.0, -4.0}, {0.0, 0.0, 6.0}}, {0.0, 1.0, 0.0, 1.0, -4.0, 6.0}},
  };
  // In the first case Y and Z have no spread and get [0, 1]; in the second case X and Y do.
  for (const auto& c : cases) {
    Histo3D grid;
    for (const Vector& v : c.Samples) grid.AddSample(v.x, v.y, v.z, 1.0, 1.0);
    SaveHisto3D(grid, 1, 0, 1e15, 29.5);
    grid.Positions.DeleteAll();
    std::ifstream bin(dir / "Ion.01.histo3D.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(bin)),
                            std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1000060u);
    double bounds[6];
    std::memcpy(bounds, bytes.data() + 12, sizeof bounds);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bounds[k], c.Bounds[k]) << k;
    // The cells hold the whole weight: their edges are the header's extents / 50.
    std::vector<double> cells(125000);
    std::memcpy(cells.data(), bytes.data() + 60, cells.size() * sizeof(double));
    const double volume = (bounds[1] - bounds[0]) * (bounds[3] - bounds[2]) *
                          (bounds[5] - bounds[4]) / (50.0 * 50.0 * 50.0);
    double sum = 0;
    for (double cell : cells) sum += cell * volume * 1e-24;
    EXPECT_NEAR(sum, 1e15 * 29.5 * 1e-16, 1e-9);
  }
}

TEST_F(ResultFiles, GridWithoutWeightEndsWith403) {
  Histo3D grid;
  // An empty grid has no real ions. An exit status keeps only 8 bits, so 403 arrives as 403 % 256
  // = 147, and the message must appear on stderr.
  EXPECT_EXIT(SaveHisto3D(grid, 1, 0, 1e15, 29.5), testing::ExitedWithCode(403 % 256),
              "RealIons <=0");
}

TEST_F(ResultFiles, CoordinateListLayout) {
  Histo3D grid;
  grid.AddSample(123.456, -1.5, 2.25, 0.5, 400.0);
  grid.AddSample(10.0, 0.0, 0.0, 0.25, 12.5);
  // Weights of many ions or deep splits: each must read back to 1e-6 relative.
  const double small[] = {2e-4, 1.0 / 3.0 * 1e-6, 0.123456789e-9, 12345.678};
  for (double w : small) grid.AddSample(10.0, 0.0, 0.0, w, 12.5);
  WriteIonCoordinates(grid, 2, 1e15);
  std::vector<std::string> lines = Lines("Ion.02.coordinates.dat");
  // Two header lines, six sample rows and two closing lines.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "# Format");
  EXPECT_EQ(lines[1], "#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)");
  // X, Y, Z and path are in A with two decimals, with the weight between Z and path.
  EXPECT_EQ(lines[2], "    123.46      -1.50       2.25          0.5     400.00");
  EXPECT_EQ(lines[4], "     10.00       0.00       0.00       0.0002      12.50");
  for (int k = 0; k < 4; ++k) {
    const std::string& line = lines[4 + k];
    ASSERT_EQ(line.size(), lines[2].size()) << line;  // the columns stay in place
    // The weight field starts at character 33 and is 12 characters wide.
    EXPECT_NEAR(std::stod(line.substr(33, 12)), small[k], 1e-6 * small[k]) << line;
  }
  EXPECT_EQ(lines[8], "# Dose (at/cm^2) Real_Ions Virtual_Ions");
  // Real_Ions is the weight sum, 0.5 + 0.25 + 12345.678 plus the tiny weights, about 12346.43,
  // printed as 12346; the six samples are the virtual ions.
  EXPECT_EQ(lines[9], "#          1e+15     12346            6");
  grid.Positions.DeleteAll();
}
