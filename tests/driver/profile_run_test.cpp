// Whole runs of the kestrane executable under a private PVM daemon, on what full runs
// got wrong: the depth profile of the bundled example near the surface and the dose it
// holds, the damage window's first periodic plot, the range in the file against that of
// the ions, the dose of each atom of a molecule, the damage of a dose against the number
// of ions, the end-of-case statistics of several slaves, and the damage that the first
// jobs of a dose's later chunks start from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"
#include "support/wait.h"

namespace {
using ProfileRun = DaemonTest<>;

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
  std::vector<double> depths;
  for (const std::string& line : IonLines(out)) depths.push_back(std::stod(line.substr(7, 15)));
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
    // No surface bin above twice the mean of the next four, beyond the noise of a few
    // ions a bin: counted in ions (one ion gives the dose of an ion over the bin's width),
    // a count whose mean is twice theirs stays within three of its standard deviations.
    const double ion = 1e14 / ions / (width * 1e-7);
    const double next = (rows[1].second + rows[2].second + rows[3].second + rows[4].second) / 4;
    const double twice = 2.0 * next / ion;
    EXPECT_LE(rows[0].second / ion, twice + 3.0 * std::sqrt(twice) + 1e-3)
        << rows[0].second << " " << rows[1].second << " " << rows[2].second << " "
        << rows[3].second << " " << rows[4].second;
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

// Without a display the plots still leave their PostScript copy, and the run says
// once that no window is shown. Before, gnuplot wrote some hundred lines of garbled
// commands on the error stream and no copy.
TEST_F(ProfileRun, WithoutADisplayThePostScriptCopyIsWrittenWithOneWarning) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  WriteFile(In("plots.in"), BoronInSilicon(4,
                                           "ShowHisto1D On ShowDamage On REShow On RareEvent 1 "
                                           "REThreshold 0 REInterval 2\n"));
  WriteFile(In("load"), "localhost 1\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"DISPLAY="};
  const RunResult run = daemon.Run({"plots.in"}, options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(CountOccurrences(run.Err, "# Warning: there is no display (DISPLAY is not set)"), 1)
      << run.Err;
  for (const char* garbled : {"gnuplot>", "invalid command", "unable to open display"})
    EXPECT_EQ(run.Err.find(garbled), std::string::npos) << run.Err;
  // gnuplot finishes the copy by itself, after the master has ended.
  const std::string copy = In("Dplots.in/B_Si..ps");
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(copy).find("%%Trailer") != std::string::npos; }))
      << ReadFile(copy).size();
  EXPECT_EQ(ReadFile(copy).rfind("%!PS-Adobe", 0), 0u);
}

namespace {
// The number after `label` in the text (the first occurrence), NaN when it is missing.
double After(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  std::istringstream in(text.substr(at + label.size()));
  double value = std::nan("");
  in >> value;
  return value;
}

// The dose (at/cm^2) that the rows of a depth histogram file hold.
double Dose(const std::vector<std::pair<double, double>>& rows) {
  const double width = rows[1].first - rows[0].first;
  double dose = 0.0;
  for (const auto& row : rows) dose += row.second * width * 1e-7;
  return dose;
}

// Boron at 10 keV into <100> silicon, the beam's tilt and twist given by `angles`.
std::string BoronAt10keV(const std::string& angles, int implants, const std::string& extra) {
  return "Atom B 5 10.811 519\nAtom Si 14 28.086 519\nENERGY 10000 " + angles +
         "\nNumberOfImplants " + std::to_string(implants) +
         "\nXTal 2 6 0.0 0.0 0.0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
         "Seed1 1802 Seed2 9373\nHSTFile[ B_Si. ]\n" +
         extra;
}

// 7 degrees off the axis.
std::string TiltedBoron(int implants, const std::string& extra) {
  return BoronAt10keV("Tha 7 Phi 22", implants, extra);
}
}  // namespace

TEST_F(ProfileRun, TheFileGivesTheRangeOfTheIonsWithinTheBinning) {
  WriteFile(In("range.in"), TiltedBoron(600, "Dose 1e14 PearsonIV On\n"));
  WriteFile(In("load"), "localhost 2\n");
  const RunResult run = daemon.Run({"range.in"});
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Every ion has the same weight; those above the surface are in no bin.
  double sum = 0.0, deepest = 0.0;
  int inside = 0;
  for (double depth : IonDepths(run.Out)) {
    if (depth < 0.0) continue;
    sum += depth * 10.0;
    deepest = std::max(deepest, depth * 10.0);
    ++inside;
  }
  ASSERT_GT(inside, 500);
  const double perIon = sum / inside;
  const double fileMean = After(ReadFile(In("Drange.in/PearsonIV_01.dat")), "# Mean range m1 = ");
  // The bins are a hundredth of the deepest depth wide; at their lower edges the mean
  // would be half a bin short.
  const double bin = deepest / 100.0;
  EXPECT_NEAR(fileMean, perIon, 0.1 * bin) << "bin " << bin;
}

TEST_F(ProfileRun, EachAtomOfAMoleculeCarriesTheDose) {
  // BF2: a boron and two fluorine atoms per ion.
  WriteFile(In("bf2.in"), "Atom B 5 10.811 519\nAtom Si 14 28.086 519\nAtom F 9 18.998 519\n"
                          "Projectiles 1 3 3 0\nENERGY 15000 Tha 7 Phi 22 Dose 1e14\n"
                          "NumberOfImplants 100\nXTal 2 6 0.0 0.0 0.0 15\n"
                          "XTal 2 6 0.25 0.25 0.25 15\nHSTFile[ BF2_Si. ]\n");
  WriteFile(In("load"), "localhost 2\n");
  const RunResult run = daemon.Run({"bf2.in"});
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Less what left the target (a few per cent) and the deepest atom of each species.
  const struct {
    const char* file;
    double dose;
  } species[] = {{"BF2_Si.01_01", 1e14}, {"BF2_Si.01_03", 2e14}};
  for (const auto& s : species) {
    SCOPED_TRACE(s.file);
    const double dose = Dose(Profile(ReadFile(In(std::string("Dbf2.in/") + s.file))));
    EXPECT_LE(dose, s.dose * (1 + 1e-6));
    EXPECT_GT(dose, 0.85 * s.dose);
  }
}

TEST_F(ProfileRun, TheDamageOfADoseDoesNotDependOnTheNumberOfIons) {
  // The damage (defects per A^2: the profile's densities times its bin width) of 1000
  // ions of a dose and the mean of five runs of 10 ions of that dose, each with seeds of
  // its own, agree within the statistics of 50 ions. One slave: every run is the same
  // each time. Every run starts from an undamaged profile over [0, 3000) A, so that the
  // bins the events are booked in are as wide in each (the cap bounds an event's energy
  // per bin, and a run's bins widen with the deepest ion it has seen).
  std::string undamaged = "# 0 3000 30\n";
  for (int i = 0; i < 100; ++i) undamaged += Format("%g 0 0\n", i * 3.0);
  WriteFile(In("undamaged.dat"), undamaged + "# Distance(nm) defects/A^3  percentage_of_amorphization\n");
  const auto damage = [&](int implants, int seed) {
    const std::string name = Format("dose%d_%d.in", implants, seed);
    WriteFile(In(name), TiltedBoron(implants, Format("Dose 1e15 Seed1 %d Seed2 %d\n"
                                                     "PreviousDamageFile[ undamaged.dat ]\n",
                                                     101 * seed, 211 * seed)));
    WriteFile(In("load"), "localhost 1\n");
    const RunResult run = daemon.Run({name});
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto rows = Profile(ReadFile(In("D" + name + "/Amorph1D.dat")));
    EXPECT_EQ(rows.size(), 100u);
    double total = 0.0;
    for (const auto& row : rows) total += row.second * (rows[1].first - rows[0].first) * 10.0;
    return total;
  };
  double few = 0.0;
  for (int seed = 1; seed <= 5; ++seed) few += damage(10, seed) / 5;
  const double many = damage(1000, 1);
  EXPECT_GT(few, 0.0);
  EXPECT_NEAR(few / many, 1.0, 0.25) << few << " " << many;
}

TEST_F(ProfileRun, EndOfCaseStatisticsOfFourSlavesAreThoseOfOne) {
  double partners[2], repeated[2], rotations[2];
  for (int k = 0; k < 2; ++k) {
    const int slaves = k == 0 ? 1 : 4;
    const std::string name = "stats" + std::to_string(slaves) + ".in";
    WriteFile(In(name), TiltedBoron(800, "Dose 1e15 Verbose On\n"));
    WriteFile(In("load"), "localhost " + std::to_string(slaves) + "\n");
    const RunResult run = daemon.Run({name});
    ASSERT_FALSE(run.TimedOut);
    ASSERT_EQ(run.Status, 0) << run.Err;
    partners[k] = After(run.Out, "NSimMean          = ");
    rotations[k] = After(run.Out, "RotationMean      = ");
    const std::size_t share = run.Out.find(" total collisions (");
    ASSERT_NE(share, std::string::npos) << run.Out;
    repeated[k] = After(run.Out.substr(share), " total collisions (");
  }
  // Within the statistics of 800 ions: re-orientations come in runs, an ion that
  // channels has none, so their share varies most from run to run.
  const struct {
    const double* counted;
    double tolerance;
  } statistics[] = {{partners, 0.05}, {repeated, 0.1}, {rotations, 0.35}};
  for (const auto& s : statistics) {
    EXPECT_GT(s.counted[0], 0.0);
    EXPECT_NEAR(s.counted[1] / s.counted[0], 1.0, s.tolerance)
        << s.counted[0] << " " << s.counted[1];
  }
}

namespace {
// The depths (nm) of the ion lines of each case of a run, in case order: each case's
// lines follow its heading.
std::vector<std::vector<double>> IonDepthsByCase(const std::string& out) {
  const std::string heading = "    Ion      Depth (nm)";
  std::vector<std::vector<double>> cases;
  for (std::size_t at = out.find(heading); at != std::string::npos;) {
    const std::size_t next = out.find(heading, at + heading.size());
    cases.push_back(IonDepths(out.substr(at, next == std::string::npos ? next : next - at)));
    at = next;
  }
  return cases;
}

int DeeperThan(const std::vector<double>& depths, double depth) {
  return static_cast<int>(
      std::count_if(depths.begin(), depths.end(), [&](double d) { return d > depth; }));
}
}  // namespace

TEST_F(ProfileRun, TheFirstJobsOfALaterChunkStartOnTheDamageOfTheChunksBefore) {
  // Boron along the <100> axis: in an undamaged crystal about a third of the ions
  // channel beyond `deep`; where the damage has amorphized the crystal near the surface
  // they meet it at random and hardly any gets that far (measured with the chunks below:
  // in about 1600 runs one ion of the later chunks went beyond, to 123 nm; the deepest
  // of 18000 looked at one by one reached 98 nm).
  const double deep = 120.0;  // nm
  const std::string axis = "Tha 0 Phi 0";

  // The undamaged crystal: one slave, a dose too small to damage it.
  WriteFile(In("undamaged.in"), BoronAt10keV(axis, 30, "Dose 1e10\n"));
  WriteFile(In("load"), "localhost 1\n");
  const RunResult undamaged = daemon.Run({"undamaged.in"});
  ASSERT_FALSE(undamaged.TimedOut);
  ASSERT_EQ(undamaged.Status, 0) << undamaged.Err;
  const std::vector<double> free = IonDepths(undamaged.Out);
  ASSERT_EQ(free.size(), 30u);
  EXPECT_GE(DeeperThan(free, deep), 5);

  // Four chunks of 1e17 with 8 slaves: the first amorphizes the crystal down to about
  // 70 nm, and the later ones add to it. Each slave's first job of a later chunk is
  // one of the chunk's 100; on an undamaged crystal a third of those 24 would go deep
  // (measured: 6 to 8 of the 300 ions), on the damaged one at most one of the 300.
  WriteFile(
      In("chunks.in"),
      BoronAt10keV(axis, 100, "Dose 4e17 DoseSplitting On DoseDistribution 1e17 1e17 1e17 0\n"));
  WriteFile(In("load"), "localhost 8\n");
  const RunResult run = daemon.Run({"chunks.in"});
  ASSERT_FALSE(run.TimedOut);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<std::vector<double>> chunks = IonDepthsByCase(run.Out);
  ASSERT_EQ(chunks.size(), 4u);
  int beyond = 0;
  std::string deepest;
  for (std::size_t k = 1; k < chunks.size(); ++k) {
    ASSERT_EQ(chunks[k].size(), 100u) << "chunk " << k + 1;
    beyond += DeeperThan(chunks[k], deep);
    deepest += Format(" %g", *std::max_element(chunks[k].begin(), chunks[k].end()));
  }
  EXPECT_LE(beyond, 1) << "the deepest ion of each later chunk (nm):" << deepest;
}
