/*
 * Checks JoinSplitting, which reads the hidden per-case depth files of finished cases, groups
 * cases chained by dose splitting, and writes one joined depth file per group and species.
 * WriteHidden writes a hidden file as a case end leaves it: a header of jobs, real ions and
 * samples, then 100 rows of depth, concentration and two error columns. ReadJoined parses a joined
 * file into its header, its depth and concentration columns and its comment trailer. A case with
 * DoseSplitting set is joined with the cases after it up to the first one without it, and groups
 * are numbered from 1.
 */
#include "results/mainloop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/case.h"
#include "config/input.h"
#include "core/format.h"
#include "core/unwritten.h"
#include "transport/simulator.h"

namespace fs = std::filesystem;

namespace {
// A hidden depth file as the end of a case leaves it.
struct Hidden {
  int Jobs = 10;
  double RealIons = 0.5;
  int Samples = 12;
  double Range = 100.0;      // nm
  std::vector<double> Bins;  // concentrations of the first bins, the rest 0
};

struct Joined {
  std::string Header;
  std::vector<double> Depths, Concentrations;
  std::vector<std::string> Trailer;
};

class JoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrane-join-XXXXXX";
    dir = mkdtemp(pattern);
    saved = OutputDir;
    OutputDir = dir.string();
    sim().Parameters.HSTFile = "H.";
    // The case list is not owned by the fixture, so it is emptied before and after every test.
    SimulationCases.DeleteAll();
  }
  void TearDown() override {
    SimulationCases.DeleteAll();
    OutputDir = saved;
    fs::remove_all(dir);
  }
  static Simulator& sim() {
    // One simulator serves all tests, built on first use; SetUp sets its HSTFile prefix to H.,
    // which names hidden files .H.cc_ss and joined ones H.gg_ss.
    static Simulator simulator;
    return simulator;
  }

  // Appends a case with the projectiles (0 ends them) and the dose-splitting flag.
  void AddCase(std::vector<int> projectiles, int doseSplitting) {
    SimulationCase c;
    for (std::size_t i = 0; i < projectiles.size(); ++i) c.Projectiles[i] = projectiles[i];
    c.DoseSplitting = doseSplitting;
    SimulationCases.Add(c);
  }

  void WriteHidden(int caseNumber, int species, const Hidden& h) {
    // Case and species go into the name as two-digit numbers, for example .H.01_02.
    std::ofstream out(dir / Format(".H.%02d_%02d", caseNumber, species));
    out << "# " << h.Jobs << " " << h.RealIons << " " << h.Samples << "\n";
    for (int i = 0; i < 100; ++i) {
      const double c = i < static_cast<int>(h.Bins.size()) ? h.Bins[i] : 0.0;
      // Bin i is centred at (i + 0.5) x Range / 100, and the error columns sit one below and one
      // above the concentration.
      out << (i + 0.5) * h.Range * 0.01 << " " << c << " " << c - 1 << " " << c + 1 << "\n";
    }
  }

  bool HasJoined(int group, int species) const {
    return fs::exists(dir / Format("H.%02d_%02d", group, species));
  }

  Joined ReadJoined(int group, int species) const {
    std::ifstream in(dir / Format("H.%02d_%02d", group, species));
    Joined j;
    std::getline(in, j.Header);
    for (std::string line; std::getline(in, line);) {
      // Lines after the header that start with # form the trailer.
      if (line.rfind("#", 0) == 0) {
        j.Trailer.push_back(line);
        continue;
      }
      std::istringstream row(line);
      double depth = 0, concentration = 0;
      row >> depth >> concentration;
      j.Depths.push_back(depth);
      j.Concentrations.push_back(concentration);
    }
    return j;
  }

  fs::path dir;
  std::string saved;
};

std::vector<double> Ramp(int n, double start, double step) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(start + i * step);
  return values;
}
}  // namespace

TEST_F(JoinTest, EveryCaseWithoutSplittingIsAGroupOfItsOwn) {
  AddCase({1}, 0);
  AddCase({1}, 0);
  WriteHidden(1, 1, {10, 0.5, 12, 80.0, {3.0, 0.0, 5.0}});
  WriteHidden(2, 1, {7, 0.25, 9, 120.0, Ramp(40, 1.0, 1.0)});
  JoinSplitting(sim(), 2);

  // Cases 1 and 2 have no splitting, so they become groups 1 and 2, each with its own header, and
  // there is no group 3.
  const Joined first = ReadJoined(1, 1);
  EXPECT_EQ(first.Header, "# 10 0.5 12");
  // Trailing empty bins are dropped; depths come from the range, bin centres (i + 0.5) x
  // (D / 100).
  EXPECT_EQ(first.Concentrations, (std::vector<double>{3.0, 0.0, 5.0}));
  ASSERT_EQ(first.Depths.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(first.Depths[i], (i + 0.5) * 0.8, 1e-6);
  EXPECT_EQ(first.Trailer,
            (std::vector<std::string>{
                "# The two first numbers after the # means:",
                "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions",
                "# Next numbers are:", "#  Depth(nm), Conc. (at/cm^3)"}));
  const Joined second = ReadJoined(2, 1);
  EXPECT_EQ(second.Header, "# 7 0.25 9");
  EXPECT_EQ(second.Concentrations, Ramp(40, 1.0, 1.0));
  EXPECT_FALSE(HasJoined(3, 1));
}

TEST_F(JoinTest, AChainIsOneGroupAndTheNextCaseStartsTheNext) {
  AddCase({1}, 1);
  AddCase({1}, 1);
  AddCase({1}, 0);
  AddCase({1}, 0);
  for (int k = 1; k <= 3; ++k) WriteHidden(k, 1, {k, 0.125 * k, 2 * k, 50.0, {1.0 * k, 2.0}});
  WriteHidden(4, 1, {4, 1.0, 5, 50.0, {9.0}});
  JoinSplitting(sim(), 4);

  // Cases 1 and 2 split into the next case, so group 1 is cases 1 to 3 and case 4 alone is group
  // 2. The header sums 1 + 2 + 3 = 6 jobs, 0.125 + 0.25 + 0.375 = 0.75 real ions and 2 + 4 + 6 =
  // 12 samples.
  const Joined chain = ReadJoined(1, 1);
  // The species' own sums over the chain.
  EXPECT_EQ(chain.Header, "# 6 0.75 12");
  // Bin 0 sums 1 + 2 + 3, and bin 1 is 2 three times.
  EXPECT_EQ(chain.Concentrations, (std::vector<double>{6.0, 6.0}));
  EXPECT_EQ(ReadJoined(2, 1).Concentrations, (std::vector<double>{9.0}));
  EXPECT_FALSE(HasJoined(3, 1));
}

TEST_F(JoinTest, ChunksAreSummedOnTheWiderRangeWhicheverComesFirst) {
  const std::vector<double> narrow = Ramp(100, 1.0, 1.0);  // over [0, 100) nm
  const std::vector<double> wide(100, 10.0);               // over [0, 200) nm
  // The same two chunks are joined in both orders, and the result must not depend on the order.
  for (bool narrowFirst : {true, false}) {
    SCOPED_TRACE(narrowFirst);
    SimulationCases.DeleteAll();
    AddCase({1}, 1);
    AddCase({1}, 0);
    WriteHidden(narrowFirst ? 1 : 2, 1, {1, 1.0, 1, 100.0, narrow});
    WriteHidden(narrowFirst ? 2 : 1, 1, {1, 1.0, 1, 200.0, wide});
    JoinSplitting(sim(), 2);
    const Joined joined = ReadJoined(1, 1);
    ASSERT_EQ(joined.Concentrations.size(), 100u);
    // The wide range of 200 nm sets 2 nm bins, so bin 1 is centred at 1.5 x 2 = 3 nm; the narrow
    // chunk is rebinned onto these bins and the wide chunk's 10 is added.
    EXPECT_NEAR(joined.Depths[1], 3.0, 1e-5);  // the centre of the second 2 nm bin
    // A bin of the wide range averages two of the narrow one.
    for (int j = 0; j < 100; ++j) {
      const double rebinned = j < 50 ? (narrow[2 * j] + narrow[2 * j + 1]) / 2 : 0.0;
      EXPECT_NEAR(joined.Concentrations[j], rebinned + 10.0, 1e-4 * (rebinned + 10.0)) << j;
    }
  }
}

TEST_F(JoinTest, EmptyHistogramGivesOneRow) {
  AddCase({1}, 0);
  WriteHidden(1, 1, {1, 0.0, 0, 30.0, {}});
  // With no concentration above zero, only the first bin is kept; a range of 30 nm gives 0.3 nm
  // bins, so its centre is 0.15.
  JoinSplitting(sim(), 1);
  const Joined joined = ReadJoined(1, 1);
  EXPECT_EQ(joined.Depths, (std::vector<double>{0.15}));  // the centre of the first bin
  EXPECT_EQ(joined.Concentrations, (std::vector<double>{0.0}));
}

TEST_F(JoinTest, EachGroupJoinsItsOwnProjectilesAndASpeciesTwiceCountsOnce) {
  AddCase({2, 2, 3}, 1);  // a molecule with species 2 twice
  AddCase({2, 2, 3}, 0);
  AddCase({4}, 0);
  for (int k = 1; k <= 2; ++k) {
    WriteHidden(k, 2, {3, 0.5, 6, 40.0, {2.0}});
    WriteHidden(k, 3, {3, 0.25, 3, 40.0, {1.0}});
  }
  WriteHidden(3, 4, {2, 0.1, 2, 40.0, {7.0}});
  JoinSplitting(sim(), 3);
  // Species 2 appears twice in each molecule but is read once per case: the bins give 2 + 2 = 4,
  // and the header gives 3 + 3 jobs, 0.5 + 0.5 real ions and 6 + 6 samples.
  EXPECT_EQ(ReadJoined(1, 2).Concentrations, (std::vector<double>{4.0}));
  EXPECT_EQ(ReadJoined(1, 2).Header, "# 6 1 12");
  EXPECT_EQ(ReadJoined(1, 3).Concentrations, (std::vector<double>{2.0}));
  EXPECT_EQ(ReadJoined(2, 4).Concentrations, (std::vector<double>{7.0}));
  // Species 4 belongs only to group 2, and species 2 and 3 only to group 1.
  EXPECT_FALSE(HasJoined(1, 4));
  EXPECT_FALSE(HasJoined(2, 2));
  EXPECT_FALSE(HasJoined(2, 3));
}

TEST_F(JoinTest, OnlyTheCasesFinishedInThisRunAreJoined) {
  AddCase({1}, 1);
  AddCase({1}, 1);
  AddCase({1}, 0);
  WriteHidden(1, 1, {5, 0.5, 5, 60.0, {1.0}});
  WriteHidden(2, 1, {5, 0.5, 5, 60.0, {100.0}});  // left by an earlier run
  // The second argument 1 limits the join to case 1, so case 2's leftover file with 100 is not
  // added and group 1 holds 1 alone.
  JoinSplitting(sim(), 1);
  EXPECT_EQ(ReadJoined(1, 1).Concentrations, (std::vector<double>{1.0}));
  EXPECT_FALSE(HasJoined(2, 1));
}

TEST_F(JoinTest, AMissingOrRangelessHistogramIsReportedAndSkipped) {
  AddCase({1, 2}, 0);
  WriteHidden(1, 2, {1, 1.0, 1, 0.0, {4.0}});  // every row at depth 0
  testing::internal::CaptureStderr();
  // Species 1 has no file and species 2 has range 0; each is named on stderr and neither gets a
  // joined file.
  JoinSplitting(sim(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(HasJoined(1, 1));
  EXPECT_FALSE(HasJoined(1, 2));
  EXPECT_NE(err.find("species 1 of group 1"), std::string::npos) << err;
  EXPECT_NE(err.find("species 2 of group 1"), std::string::npos) << err;
}

TEST_F(JoinTest, AJoinedFileThatCannotBeWrittenIsReportedAndCounted) {
  AddCase({1}, 0);
  WriteHidden(1, 1, {1, 1.0, 1, 10.0, {1.0}});
  fs::create_directory(dir / "H.01_01");  // a directory where the file goes
  const int before = UnwrittenResults();
  testing::internal::CaptureStderr();
  JoinSplitting(sim(), 1);
  // Opening a directory for writing fails with EISDIR, so the message carries that reason and the
  // counter rises by one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "# Error: JoinSplitting, Can't create " +
                                                        (dir / "H.01_01").string() + ": " +
                                                        std::strerror(EISDIR) + "\n");
  EXPECT_EQ(UnwrittenResults(), before + 1);
}

TEST_F(JoinTest, AChainPastTheLastCaseEndsWith406) {
  AddCase({1}, 0);
  AddCase({1}, 1);
  WriteHidden(1, 1, {1, 1.0, 1, 10.0, {1.0}});
  WriteHidden(2, 1, {1, 1.0, 1, 10.0, {1.0}});
  // Case 2 asks to be chained to a case that does not exist; the process ends with status 406 %
  // 256 = 150 and that single line on stderr.
  EXPECT_EXIT(JoinSplitting(sim(), 2), testing::ExitedWithCode(406 % 256),
              "^# Error en MAINLOOP.CPP: JoinSplitting\\(\\)\n$");
}
