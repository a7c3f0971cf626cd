// Whole runs of the kestrane executable under a private PVM daemon, on what the first
// full runs got wrong: the depth profile of the bundled example near the surface and
// the dose it holds, and the damage window's first periodic plot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/terminal.h"
#include "driver/pvm_support.h"

namespace {
class ProfileRun : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
    EXPECT_TRUE(daemon.Stop());
  }
  std::string In(const std::string& name) const { return daemon.Work + "/" + name; }

  PrivateDaemon daemon;
};

// The rows (depth in nm, concentration) of a depth histogram file.
std::vector<std::pair<double, double>> Profile(const std::string& text) {
  std::vector<std::pair<double, double>> rows;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("#", 0) == 0) continue;
    std::istringstream in(line);
    double depth, concentration;
    if (in >> depth >> concentration) rows.emplace_back(depth, concentration);
  }
  return rows;
}

// The depths (nm) of the ion lines of a run's standard output.
std::vector<double> IonDepths(const std::string& out) {
  const std::string mark = std::string(Terminal::Blue) + Terminal::Bold;
  std::vector<double> depths;
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    std::istringstream in(out.substr(out.find(Terminal::Reset, at) + 4, 15));
    double depth;
    if (in >> depth) depths.push_back(depth);
  }
  return depths;
}

bool OnPath(const std::string& program) {
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}
}  // namespace

TEST_F(ProfileRun, TheBundledExampleHasNoSurfacePeakAndHoldsTheDoseThatStays) {
  // The example as shipped, with fewer ions and without its windows.
  const int ions = 600;
  WriteFile(In("example.in"),
            ReadFile(std::string(KESTRANE_SOURCE_DIR) + "/examples/boron_silicon.in") +
                "\nNumberOfImplants " + std::to_string(ions) +
                "\nShowHisto1D Off ShowDamage Off\n");
  WriteFile(In("load"), "localhost 2\n");
  const RunResult run = daemon.Run({"example.in"});
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Status, 0) << run.Err;

  const std::vector<double> depths = IonDepths(run.Out);
  ASSERT_EQ(static_cast<int>(depths.size()), ions);
  int above = 0;
  for (double d : depths) above += d < 0.0;
  EXPECT_GT(above, 0);  // some ions are back-scattered, a few A above the surface
  // The files leave out the deepest ion (the last entry of the histogram) as well.
  const double kept = 1e14 * (ions - above - 1) / ions;

  // The case's hidden histogram (bin width its range / 100) and the joined file.
  for (const char* name : {".B_Si.01_01", "B_Si.01_01"}) {
    SCOPED_TRACE(name);
    const auto rows = Profile(ReadFile(In(std::string("Dexample.in/") + name)));
    ASSERT_GT(rows.size(), 10u);
    const double width = rows[1].first - rows[0].first;
    double dose = 0.0;
    for (const auto& row : rows) dose += row.second * width * 1e-7;
    EXPECT_NEAR(dose, kept, 1e-4 * kept);
    // No surface bin above twice its neighbours.
    EXPECT_LE(rows[0].second, 2.0 * 0.5 * (rows[1].second + rows[2].second))
        << rows[0].second << " " << rows[1].second << " " << rows[2].second;
  }
}

TEST_F(ProfileRun, TheFirstPeriodicPlotOfTheDamageFindsItsFile) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  // The periodic output after every job, the first included; the real gnuplot says
  // when a file that it is to plot does not exist (with or without a display).
  WriteFile(In("damage.in"), BoronInSilicon(3, "ShowDamage On REThreshold 0 REInterval 1\n"));
  WriteFile(In("load"), "localhost 1\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"DISPLAY="};
  const RunResult run = daemon.Run({"damage.in"}, options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(FileExists(In("Ddamage.in/Amorph1D.dat")));
  EXPECT_EQ(run.Err.find("Cannot find or open file"), std::string::npos) << run.Err;
}
