#include "physics/stopping_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/parameters.h"
#include "core/terminal.h"
#include "physics/stopping_cache.h"
#include "physics/stopping_models.h"
#include "physics/stopping_support.h"
#include "target/layers.h"

namespace {
constexpr double Boron = 5;

// Boron with our model and ZBL ionization, RS0 1.85, layer 0, in a private table
// directory; the process-wide selections come back afterwards. A cache file computed
// once for the suite is at hand for the tests that only need a ready table.
class STPTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Reference = new ScopedTableDirectory;
    Select();
    STP cache;
    testing::internal::CaptureStderr();
    cache.Stopping(0.5, Boron, 2.0);
    testing::internal::GetCapturedStderr();
    ReferenceFile = STP::CacheName(5);
    ReferenceTable = ReadDoubles(ReferenceFile);
  }
  static void TearDownTestSuite() {
    delete Reference;
    Reference = nullptr;
    ReferenceTable.clear();
  }
  static void Select() {
    StoppingModelIndex = 2;
    IonizationModelIndex = 0;
    CurrentRS0 = 1.85;
    CurrentLayerIndex = 0;
  }

  void SetUp() override {
    Directory = std::make_unique<ScopedTableDirectory>();
    Select();
  }
  void TearDown() override {
    StoppingModelIndex = SavedStopping;
    IonizationModelIndex = SavedIonization;
    CurrentRS0 = SavedRS0;
    CurrentLayerIndex = SavedLayer;
  }

  // The suite's table put where the cache looks for it.
  std::string InstallReference() {
    const std::string name = STP::CacheName(5);
    std::filesystem::copy_file(ReferenceFile, name);
    std::filesystem::copy_file(ReferenceFile + ".sum", name + ".sum");
    return name;
  }
  // Node (k, i) of the table: the model at rs = 0.001 + 0.02 k, v = 0.001 + 0.002 i.
  static double Node(int k, int i) { return ReferenceTable[std::size_t(k) * 2750 + i]; }

  // The first stopping request of a fresh cache with its error-stream output.
  static double FirstRequest(STP& cache, double v, double rs, std::string& output) {
    testing::internal::CaptureStderr();
    const double value = cache.Stopping(v, Boron, rs);
    output = testing::internal::GetCapturedStderr();
    return value;
  }

  static ScopedTableDirectory* Reference;
  static std::string ReferenceFile;
  static std::vector<double> ReferenceTable;

  std::unique_ptr<ScopedTableDirectory> Directory;
  STP Cache;
  int SavedStopping = StoppingModelIndex;
  int SavedIonization = IonizationModelIndex;
  double SavedRS0 = CurrentRS0;
  int SavedLayer = CurrentLayerIndex;
};

ScopedTableDirectory* STPTest::Reference = nullptr;
std::string STPTest::ReferenceFile;
std::vector<double> STPTest::ReferenceTable;

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

void ExpectRelative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << "expected " << expected;
}
}  // namespace

TEST_F(STPTest, CacheNameJoinsPrefixIonModelsAndSinglePrecisionRS0) {
  EXPECT_EQ(STP::CacheName(5), Directory->Prefix + "InelNonLocal05_02_00_1.85.dat");
  unsetenv("TABLES3DDIR");
  EXPECT_EQ(STP::CacheName(5), "./InelNonLocal05_02_00_1.85.dat");
  setenv("TABLES3DDIR", "/data/t", 1);  // names the directory, with or without its "/"
  StoppingModelIndex = 1;
  IonizationModelIndex = 3;
  EXPECT_EQ(STP::CacheName(14), "/data/t/InelNonLocal14_01_03_1.85.dat");
  // 1.115 is just below 1.115 in double precision but just above it in single.
  CurrentRS0 = 1.115;
  EXPECT_EQ(STP::CacheName(14), "/data/t/InelNonLocal14_01_03_1.12.dat");
  CurrentRS0 = 0.5;
  EXPECT_EQ(STP::CacheName(1), "/data/t/InelNonLocal01_01_03_0.50.dat");
}

TEST_F(STPTest, FirstRequestComputesReportsAndSavesTheTable) {
  std::string output;
  FirstRequest(Cache, 0.5, 2.0, output);
  EXPECT_EQ(output, std::string("# Generating non-local inelastic stopping table Z = 5") +
                        Terminal::Correct.Word + "\n");
  const std::string name = STP::CacheName(5);
  ASSERT_EQ(FileSize(name), 6600000u);
  // Nothing but the cache, its checksum and its lock is left in the directory.
  const std::string file = std::filesystem::path(name).filename();
  EXPECT_EQ(Entries(Directory->Path),
            (std::vector<std::string>{file, file + ".lock", file + ".sum"}));
  const std::vector<double> table = ReadDoubles(name);
  EXPECT_EQ(table, ReferenceTable);
  // The rows computed on several threads are those of one thread, bit for bit.
  std::vector<double> sequential;
  double rs = 0.001;
  for (int k = 0; k < 300; ++k, rs += 0.02) {
    double v = 0.001;
    for (int i = 0; i < 2750; ++i, v += 0.002) sequential.push_back(StoppingOurModel(v, Boron, rs));
  }
  EXPECT_TRUE(table == sequential);
  const int nodes[][2] = {{0, 0}, {0, 2749}, {100, 250}, {299, 0}, {299, 2749}};
  for (const auto& node : nodes) {
    const int k = node[0], i = node[1];
    ExpectRelative(table[std::size_t(k) * 2750 + i],
                   StoppingOurModel(0.001 + 0.002 * i, Boron, 0.001 + 0.02 * k), 1e-12);
  }
}

TEST_F(STPTest, ANodeOfTheLookupHoldsTheValueComputed0001FurtherOn) {
  InstallReference();
  const struct { int j, i; } nodes[] = {{100, 250}, {50, 1000}, {10, 3}, {298, 2748}};
  for (const auto& node : nodes) {
    const double v = 0.002 * node.i, rs = 0.02 * node.j;
    const double value = Cache.Stopping(v, Boron, rs);
    ExpectRelative(value, StoppingOurModel(v + 0.001, Boron, rs + 0.001), 1e-9);
    EXPECT_GT(std::fabs(value - StoppingOurModel(v, Boron, rs)), 1e-6 * value);
  }
}

TEST_F(STPTest, BetweenNodesTheLookupIsBilinear) {
  InstallReference();
  const struct {
    int j, i;
    double tr, tv;
  } points[] = {{100, 250, 0.75, 0.25}, {7, 2000, 0.5, 0.5}, {298, 2748, 0.25, 0.75}};
  for (const auto& p : points) {
    const double rs = 0.02 * (p.j + p.tr), v = 0.002 * (p.i + p.tv);
    const double a0 = Node(p.j, p.i) + (Node(p.j, p.i + 1) - Node(p.j, p.i)) * p.tv;
    const double a1 = Node(p.j + 1, p.i) + (Node(p.j + 1, p.i + 1) - Node(p.j + 1, p.i)) * p.tv;
    ExpectRelative(Cache.Stopping(v, Boron, rs), a0 + (a1 - a0) * p.tr, 1e-9);
  }
}

TEST_F(STPTest, OutsideTheTableTheModelIsEvaluatedDirectly) {
  InstallReference();
  const double outside[][2] = {{5.498, 2.0}, {6.0, 2.0}, {0.5, 5.98}, {0.5, 7.0}, {9.0, 9.0}};
  for (const auto& point : outside)
    EXPECT_EQ(Cache.Stopping(point[0], Boron, point[1]),
              StoppingOurModel(point[0], Boron, point[1]));
  // Just inside both edges the table still answers.
  EXPECT_NE(Cache.Stopping(5.4979, Boron, 2.0), StoppingOurModel(5.4979, Boron, 2.0));
  EXPECT_NE(Cache.Stopping(0.5, Boron, 5.979), StoppingOurModel(0.5, Boron, 5.979));
}

TEST_F(STPTest, TheLinesReadAheadGiveThePlainLookupWithinTheirColumns) {
  InstallReference();
  const double* table = Cache.TableOf(Boron);
  // Read ahead four lanes at a time at one velocity, asked at another: the same column,
  // the columns beside it, the edges of the table and beyond, and not a number; the
  // radii inside the table, on its edge, beyond it and not a number. Every velocity
  // meets every radius, in every lane.
  const double ahead[] = {0.5003, 0.0001, 5.4975, 5.499, -0.001, NAN, 0.4999, 2.0};
  const double radii[] = {2.0, 5.979, 6.1, 2.0, -0.03, 5.979, 2.0, NAN};
  const double asked[] = {0.5003,  0.50049, 0.5001, 0.4999, 0.502, 0.0,    0.0001,
                          -0.0005, 5.4975,  5.4979, 5.498,  5.6,   -0.001, NAN};
  int inside = 0;
  for (int shift = 0; shift < 8; ++shift)
    for (int first = 0; first < 8; first += 4) {
      double rs[4], v[4], weight[4];
      int row[4];
      for (int lane = 0; lane < 4; ++lane) {
        rs[lane] = radii[first + lane];
        v[lane] = ahead[(first + lane + shift) % 8];
      }
      STP::PlaceFour(rs, row, weight);
      STP::Lines lines;
      STP::PeekFour(table, v, row, weight, lines);
      for (int lane = 0; lane < 4; ++lane) {
        const STP::RsPlace place = STP::Place(rs[lane]);
        EXPECT_EQ(row[lane], place.Row) << rs[lane];
        EXPECT_EQ(weight[lane], place.Weight) << rs[lane];
        // Only a column inside the table has a range, and it holds the velocity read at.
        const double a = v[lane];
        const double from = lines.From[lane], to = lines.To[lane];
        const bool inTable = place.Row >= 0 && a >= 0 && 500 * a < 2749;
        EXPECT_EQ(500 * a >= from && 500 * a < to, inTable) << rs[lane] << " " << a;
        for (double asking : asked) {
          if (!(500 * asking >= from && 500 * asking < to)) continue;
          ++inside;
          const double plain = STP::Interpolate(table, asking, Boron, rs[lane], place);
          EXPECT_NEAR(lines.Offset[lane] + lines.Slope[lane] * asking, plain,
                      1e-12 * std::fabs(plain))
              << rs[lane] << " " << a << " " << asking;
        }
      }
    }
  EXPECT_GE(inside, 8);
}

TEST_F(STPTest, ACacheOfTheRightSizeIsReadAsItIs) {
  const std::string name = STP::CacheName(5);
  WriteCache(name, std::vector<double>(STP::TableSize, 7.0), STP::CacheSource(5));
  std::string output;
  EXPECT_EQ(FirstRequest(Cache, 0.5, 2.0, output), 7.0);
  EXPECT_EQ(output, "# Reading " + name + Terminal::Correct.Word + "\n");
}

// The name rounds RS0 to two decimals; the cache records it in full, so a table of 1.854
// is not taken for 1.851, and the ion and the models are checked the same way.
TEST_F(STPTest, ATableOfAnotherRS0UnderTheSameNameIsComputedAgainWithOneWarning) {
  CurrentRS0 = 1.854;
  const std::string name = STP::CacheName(5);
  std::string output;
  const double first = FirstRequest(Cache, 0.5, 2.0, output);
  CurrentRS0 = 1.851;
  ASSERT_EQ(STP::CacheName(5), name);
  STP other;
  const double second = FirstRequest(other, 0.5, 2.0, output);
  EXPECT_EQ(CountOf(output, "# Warning: STP::Stopping, the table " + name +
                                " was built for other values (RS0 1.8540000000000001 there and "
                                "1.851 here); it is not used and is computed again\n"),
            1)
      << output;
  EXPECT_NE(output.find("# Generating non-local inelastic stopping table Z = 5"),
            std::string::npos);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(name + ".sum").substr(17), STP::CacheSource(5) + "\n");
  STP again;
  FirstRequest(again, 0.5, 2.0, output);
  EXPECT_EQ(output, "# Reading " + name + Terminal::Correct.Word + "\n");
  // A checksum file of an older build, without the source, is not taken either.
  WriteFile(name + ".sum", ReadFile(name + ".sum").substr(0, 17));
  STP older;
  FirstRequest(older, 0.5, 2.0, output);
  EXPECT_NE(output.find("(it does not record what it was built from)"), std::string::npos)
      << output;
}

TEST_F(STPTest, ASavedTableReadsBackTheSame) {
  STP writer;
  std::string output;
  const double first = FirstRequest(writer, 0.3, 1.1, output);
  const double second = FirstRequest(Cache, 0.3, 1.1, output);
  EXPECT_EQ(output.rfind("# Reading ", 0), 0u) << output;
  EXPECT_EQ(second, first);
  for (double v : {0.01, 1.234, 5.4})
    EXPECT_EQ(Cache.Stopping(v, Boron, 3.3), writer.Stopping(v, Boron, 3.3));
}

TEST_F(STPTest, ADamagedCacheIsWarnedAboutComputedAgainAndReplaced) {
  const std::string name = STP::CacheName(5);
  const std::string sum = ReadFile(ReferenceFile + ".sum");
  for (const DamagedCache& damaged : DamagedCaches(ReferenceTable, sum)) {
    WriteFile(name, damaged.table);
    WriteFile(name + ".sum", damaged.sum);
    STP cache;
    std::string output;
    FirstRequest(cache, 0.5, 2.0, output);
    EXPECT_NE(output.find("# Warning: STP::Stopping, " + name + " is not a valid table ("),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(damaged.reason), std::string::npos) << damaged.reason << ": " << output;
    EXPECT_NE(output.find("# Generating non-local inelastic stopping table Z = 5"),
              std::string::npos);
    EXPECT_TRUE(ReadDoubles(name) == ReferenceTable) << damaged.reason;
    EXPECT_EQ(ReadFile(name + ".sum"), sum);
  }
}

TEST_F(STPTest, EveryLayerHasItsSlotAndFreeEmptiesThemAll) {
  InstallReference();
  Cache.Stopping(0.5, Boron, 2.0);
  CurrentLayerIndex = 4;
  Cache.Stopping(0.5, Boron, 2.0);
  EXPECT_NE(Cache.Table[5][0], nullptr);
  EXPECT_NE(Cache.Table[5][4], nullptr);
  EXPECT_EQ(Cache.Table[5][1], nullptr);
  Cache.Free();
  for (const auto& row : Cache.Table)
    for (const auto& entry : row) EXPECT_EQ(entry, nullptr);
  std::string output;
  FirstRequest(Cache, 0.5, 2.0, output);
  EXPECT_EQ(output.rfind("# Reading ", 0), 0u) << output;
}

TEST_F(STPTest, WithTheNoneModelEveryStoppingIsZero) {
  StoppingModelIndex = 0;
  std::string output;
  FirstRequest(Cache, 0.5, 2.0, output);
  EXPECT_EQ(FileSize(Directory->Prefix + "InelNonLocal05_00_00_1.85.dat"), 6600000u);
  for (double v : {0.0, 0.5, 3.0, 8.0}) EXPECT_EQ(Cache.Stopping(v, Boron, 1.5), 0.0);
}

TEST_F(STPTest, AnUnwritableDirectoryEndsWith301NamingPathAndReason) {
  WriteFile(Directory->Prefix + "plain", "");
  for (const auto& [prefix, reason] :
       {std::pair<std::string, std::string>{Directory->Prefix + "missing/",
                                            "No such file or directory"},
        {Directory->Prefix + "plain/", "Not a directory"}}) {
    setenv("TABLES3DDIR", prefix.c_str(), 1);
    EXPECT_EXIT(Cache.Stopping(0.5, Boron, 2.0), testing::ExitedWithCode(301 % 256),
                "# Error: cannot write the table " + prefix +
                    "InelNonLocal05_02_00_1.85.dat: " + reason + "\n");
  }
}

TEST_F(STPTest, AtomicNumberAndLayerOutsideTheCacheAreRefused) {
  EXPECT_DEATH(Cache.Stopping(0.5, 104, 2.0), "Assertion failed");
  CurrentLayerIndex = 5;
  EXPECT_DEATH(Cache.Stopping(0.5, Boron, 2.0), "Assertion failed");
}
