/*
 * Tests the gnuplot windows: how the run, case, splitting and damage windows start, the commands
 * they receive for depth, splitting-depth and amorphization plots and their PostScript copies, and
 * what happens when the output directory, gnuplot, the display or a hidden histogram file is
 * unusable. The Plots fixture points OutputDir at a temporary directory and restores it and
 * CurrentProjectiles afterwards. It also loads elements Z 1 to 10 as species, so curve titles are
 * known in advance. A StandInGnuplot records each started window with its arguments, environment
 * facts and input. Tests find windows by title and compare that input with strings built by the
 * Damage and HardCopy helpers.
 */
#include "results/plots.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "config/atom.h"
#include "config/case.h"
#include "config/input.h"
#include "config/parameters.h"
#include "core/format.h"
#include "core/unwritten.h"
#include "gnuplot_support.h"
#include "results/histo_files.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace {
// Every window must start with exactly this argument list; only the geometry and the title change
// from window to window.
std::vector<std::string> WindowOptions(const std::string& geometry, const std::string& title) {
  return {"-fn", "8x16", "-geometry", geometry, "-title", title, "-xrm", "gnuplot*pointsize: 3"};
}

// The lines of the text that begin with the prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A last line without a newline is still checked, and a trailing newline adds no empty line
  // because the loop stops once start reaches the end.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Used on captured stderr: with prefix "# " it counts every message line, so a test can demand
// exactly one warning.
int CountLines(const std::string& text, const std::string& prefix) {
  return static_cast<int>(LinesStarting(text, prefix).size());
}

class Plots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals are saved before they are overwritten, so TearDown can put back whatever the
    // other tests expect.
    savedOutput = OutputDir;
    savedProjectiles = CurrentProjectiles;
    OutputDir = out.Path();
    // Species 1 to 10 are the elements of Z 1 to 10, which title the depth curves.
    AtomSpeciesList.DeleteAll();
    for (int z = 1; z <= 10; ++z) AtomSpeciesList.Add(AtomSpecies(Symbols[z - 1], 2.0 * z, z, 300.0));
  }
  void TearDown() override {
    OutputDir = savedOutput;
    CurrentProjectiles = savedProjectiles;
    AtomSpeciesList.DeleteAll();
  }
  // Indexed by species minus one: species 2 titles its curve "He".
  static constexpr const char* Symbols[] = {"H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne"};
  // A hidden depth file with the given header line and two rows.
  std::string HiddenFile(const std::string& name, int species, const std::string& header) {
    // The header's three numbers feed the plot title: in the two-species test, header "# 7 2.5 4"
    // of species 2 yields "Trajectories = 7, Real ION = 2.5, Virtual ION = 4".
    const std::string file = SpeciesFileName(".", name, species);
    WriteFile(file, header + "0 1e+18 5e+17 1.5e+18\n0.5 2e+18 1e+18 3e+18\n");
    return file;
  }
  // The expected amorphization commands: gpInit goes on its own line before the plot, and gpPlot
  // follows the column selection 1:3 of Amorph1D.dat.
  std::string Damage(const std::string& gpInit, const std::string& gpPlot) {
    return "set style data lines; unset log; set grid\n"
           "set xlabel \"Depth (nm)\"\n"
           "set ylabel \"%Amorphization\"\n"
           "set title \"Percentage of Amorphization\"\n" +
           gpInit + "\nplot \"" + out.Path() + "/Amorph1D.dat\" u 1:3 " + gpPlot + "\n";
  }
  // The expected commands of a PostScript copy: switch to the post terminal, write name.ps in the
  // output directory, replot, then go back to the screen terminal. By default that is x11; without
  // a display it is the text terminal. An empty format leaves a bare "set format ".
  std::string HardCopy(const std::string& name, const std::string& format,
                       const std::string& screen = "set term x11") {
    return "set term post portrait enh color solid \"Helvetica\" 8\n"
           "set size 0.7,0.35; set format " +
           format +
           "\n"
           "set output \"" +
           out.Path() + "/" + name +
           ".ps\"\n"
           "unset timestamp; set title; replot\n" +
           screen + "; unset timestamp; set title\n";
  }

  // Created per test, so it only records windows started during that test.
  StandInGnuplot gnuplot;
  TemporaryDirectory out;
  std::string savedOutput;
  std::array<int, N_ATOMS> savedProjectiles{};
};
}  // namespace

TEST_F(Plots, WindowsStartWithTheirOptionsAndTitles) {
  // Quotes, $HOME and the semicolon must reach gnuplot untouched, as part of the single title
  // argument.
  const std::string input = "runs/it's a \"run\" $HOME;x.in";
  const struct {
    std::function<void()> open;
    std::string geometry, title;
  } windows[] = {
      {[&] { OpenRunHistogramWindow(input); }, "550x600+0+0", "DOPING_HISTOGRAM:" + input},
      {[] { OpenCaseHistogramWindow("Histo1D.01"); }, "550x600+0+0", "HISTOGRAM: Histo1D.01"},
      {OpenSplittingWindow, "350x400+400+100", "SPLITTING_DEPTHS"},
      {OpenDamageWindow, "550x600+550+0", "DAMAGE_HISTOGRAM"},
  };
  for (const auto& w : windows) {
    w.open();
    const auto started = gnuplot.WindowsTitled(w.title);
    // Exactly one window per title: opening a window must not start a second gnuplot.
    ASSERT_EQ(started.size(), 1u) << w.title;
    EXPECT_EQ(started[0].Arguments, WindowOptions(w.geometry, w.title));
  }
}

TEST_F(Plots, AnOutputDirectoryThatWouldBreakTheCommandsOpensNoWindow) {
  // A double quote, a backslash or a newline in the directory would end up inside the quoted
  // gnuplot strings, so each one must refuse the window with a message.
  for (const char* name : {"/D\"x.in", "/D\\x.in", "/D\nx.in"}) {
    OutputDir = out.Path() + name;
    testing::internal::CaptureStderr();
    OpenDamageWindow();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("window DAMAGE_HISTOGRAM is not opened"),
              std::string::npos);
  }
  // The output directory is restored so the window below has an ordinary path.
  OutputDir = out.Path();
  OpenSplittingWindow();  // an ordinary name: the window opens
  EXPECT_EQ(gnuplot.WindowsTitled("SPLITTING_DEPTHS").size(), 1u);
}

TEST_F(Plots, DepthPlotOfTwoSpeciesWithAndWithoutPostScriptCopy) {
  const std::string first = HiddenFile("H", 1, "# 3 1.5 6\n");
  const std::string second = HiddenFile("H", 2, "# 7 2.5 4\n");
  CurrentProjectiles = {1, 2, 2};  // a molecule with two atoms of species 2: one curve each
  const std::string plot =
      "set style data lines; set log y\n"
      "set xlabel \"Depth (nm)\"\n"
      "set ylabel \"Conc. (at/cm^3)\"\n"
      "set title \"Trajectories = 7, Real ION = 2.5, Virtual ION = 4\"\n"
      "set key left \n"
      "plot \"" +
      first + "\" t \"H\" lw 2,\"" + second + "\" t \"He\" lw 2\n";
  // The copy round runs first, so the later round also checks that no copy commands are left
  // behind.
  for (int postScript : {1, 0}) {
    const std::string title = Format("DOPING_HISTOGRAM:ps%d", postScript);
    OpenRunHistogramWindow(Format("ps%d", postScript));
    ShowFinalState1D("H", "set key left ", "lw 2", postScript);
    const std::string expected = plot + (postScript ? HardCopy("H", "y \"10^{%T}\"") : "");
    const auto window = gnuplot.WindowsTitled(title);
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(gnuplot.InputOf(window[0], expected.size()), expected);
    // The closing reset waits in the buffer until the window is flushed again.
    OpenRunHistogramWindow("next");
    // Six more characters, the length of "reset\n", only show up after the next window open
    // flushes the buffer.
    EXPECT_EQ(gnuplot.InputOf(window[0], expected.size() + 6), expected + "reset\n");
  }
}

TEST_F(Plots, DepthPlotNamesTheLeadingProjectilesUpToTen) {
  // All ten hidden files exist, so any species the code picks can be plotted.
  for (int species = 1; species <= 10; ++species) HiddenFile("L", species, "# 1 1 1\n");
  const struct {
    std::array<int, N_ATOMS> projectiles;
    std::vector<int> plotted;
  } cases[] = {
      {{2, 1, 0, 3}, {2, 1}},
      {{2, 2, 1, 2}, {2, 1}},
      {{5}, {5}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  int round = 0;
  for (const auto& c : cases) {
    CurrentProjectiles = c.projectiles;
    const std::string name = Format("round%d", ++round);
    OpenRunHistogramWindow(name);
    ShowFinalState1D("L", "", "", 0);
    std::string expected = "plot ";
    // With empty curve options, each title is followed only by a space.
    for (std::size_t k = 0; k < c.plotted.size(); ++k)
      expected += (k ? ",\"" : "\"") + SpeciesFileName(".", "L", c.plotted[k]) + "\" t \"" +
                  Symbols[c.plotted[k] - 1] + "\" ";
    const auto window = gnuplot.WindowsTitled("DOPING_HISTOGRAM:" + name);
    ASSERT_EQ(window.size(), 1u);
    // The plot line is read once the window's input holds it in full, and then it must be the only
    // plot line.
    const std::string input = gnuplot.InputHolding(window[0], expected + "\n");
    EXPECT_EQ(LinesStarting(input, "plot "), std::vector<std::string>{expected});
  }
}

TEST_F(Plots, MissingOrHeaderlessHiddenFileEndsWithStatus300) {
  CurrentProjectiles = {1, 2};
  HiddenFile("M", 1, "# 3 1.5 6\n");
  // Exit statuses are taken modulo 256, so status 300 shows up as 44. The species 2 file does not
  // exist yet here.
  EXPECT_EXIT(ShowFinalState1D("M", "", "", 1), ::testing::ExitedWithCode(300 % 256),
              "^# Error: ShowFinalState1D, File .*/\\.M_02 not found\n$");
  // An empty file, a header with only two numbers, and a non-numeric first field all count as
  // having no header.
  for (const char* header : {"", "# 3 1.5\n", "# x 1 2\n"}) {
    WriteFile(SpeciesFileName(".", "M", 2), header);
    EXPECT_EXIT(ShowFinalState1D("M", "", "", 1), ::testing::ExitedWithCode(300 % 256),
                "^# Error: ShowFinalState1D, File .*/\\.M_02 has no histogram header\n$")
        << header;
  }
}

TEST_F(Plots, SplitDepthsAreAppendedAndPlottedZoneByZone) {
  const struct {
    int zones;
    std::vector<double> depths;  // A
    unsigned job;
    std::string line;
    std::string curves;
  } cases[] = {
      {0, {}, 5, "5\t\n", ""},
      {1, {125.0}, 7, "7\t12.5\t\n", ""},
      {3, {10.0, 25.0, 40.5}, 9, "9\t1\t2.5\t4.05\t\n", ",\"F\" u 1:3 notitle,\"F\" u 1:4 notitle"},
  };
  int species = 0;
  for (const auto& c : cases) {
    ++species;
    const std::string file = Format("%s/RE_Depths.%02d", out.Path().c_str(), species);
    // This earlier line must survive, because the saves append to the file.
    WriteFile(file, "1\t0.5\t\n");  // left by an earlier run
    Hist h;
    h.Zones = c.zones;
    for (int i = 0; i < c.zones; ++i) h.ZoneDepth[i] = c.depths[i];
    StandInGnuplot fresh;  // a record of this round only
    OpenSplittingWindow();
    SaveSplittingDepths(h, species, c.job);
    SaveSplittingDepths(h, species, c.job + 1);
    // substr(1) removes the one-digit job number from the expected line, so the same depths follow
    // job + 1: for job 9 the second line is "10\t1\t2.5\t4.05\t".
    EXPECT_EQ(ReadFile(file), "1\t0.5\t\n" + c.line + std::to_string(c.job + 1) + c.line.substr(1));

    std::string curves = c.curves;
    // The placeholder "F" is replaced by the real path of each extra curve.
    for (std::size_t at; (at = curves.find("\"F\"")) != std::string::npos;)
      curves.replace(at, 3, "\"" + file + "\"");
    // The title counts zones plus one.
    const std::string plot = Format("set title \"Split. zones = %d\"\n", c.zones + 1) +
                             "set xlabel \"Times\"\n"
                             "set ylabel \"Depth (nm)\"\n"
                             "unset log y\n"
                             "set style data lines\n"
                             "plot \"" +
                             file + "\" notitle" + curves + "\n";
    const auto window = fresh.WindowsTitled("SPLITTING_DEPTHS");
    ASSERT_EQ(window.size(), 1u);
    // Each save sends the full plot again, so the input holds the plot twice.
    EXPECT_EQ(fresh.InputOf(window[0], 2 * plot.size()), plot + plot);
  }
}

TEST_F(Plots, SplitDepthsFileThatCannotBeOpenedIsReportedAndCounted) {
  // The directory does not exist, so opening RE_Depths.04 fails.
  OutputDir = out.Path() + "/missing";
  Hist h;
  const int before = UnwrittenResults();
  ::testing::internal::CaptureStderr();
  SaveSplittingDepths(h, 4, 1);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "# ERROR, I can not write in " + OutputDir + "/RE_Depths.04: No such file or directory\n");
  // The failure is also counted as one unwritten result, on top of being reported.
  EXPECT_EQ(UnwrittenResults(), before + 1);
}

TEST_F(Plots, DamagePlotAndItsHardCopy) {
  OpenDamageWindow();
  ShowAmorphization("set key top ", "t \"This work\"");
  GnuplotHardCopy(DamagePipe, "Amorph1D.dat");
  const std::string expected =
      Damage("set key top ", "t \"This work\"") + HardCopy("Amorph1D.dat", "");
  const auto window = gnuplot.WindowsTitled("DAMAGE_HISTOGRAM");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(gnuplot.InputOf(window[0], expected.size()), expected);
}

// Without a display the x11 terminal fails at every plot (and garbles the next
// command); gnuplot draws on its text terminal into /dev/null instead, from which the
// copies are made as from a window. Before, no copy was written.
TEST_F(Plots, WithoutADisplayTheCopiesAreMadeFromTheTextTerminal) {
  // The commands sent first, and again after each copy, when gnuplot has no display.
  const std::string text = "set term dumb; set output \"/dev/null\"";
  // An empty DISPLAY and an unset one are both treated as having no display.
  for (const char* display : std::array<const char*, 2>{"", nullptr}) {
    display ? setenv("DISPLAY", display, 1) : unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    OpenDamageWindow();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(warnings.empty() || warnings.find("there is no display") != std::string::npos)
        << warnings;
    ShowAmorphization("", "");
    GnuplotHardCopy(DamagePipe, "Amorph1D.dat");
    const std::string expected = text + "\n" + Damage("", "") + HardCopy("Amorph1D.dat", "", text);
    const auto windows = gnuplot.WindowsTitled("DAMAGE_HISTOGRAM", display ? 1 : 2);
    ASSERT_EQ(windows.size(), display ? 1u : 2u);
    const StandInWindow& window = windows.back();
    EXPECT_EQ(gnuplot.InputOf(window, expected.size()), expected);
    // The window must also be started with GNUTERM=dumb in its environment.
    EXPECT_NE(window.Facts.find("GNUTERM=dumb\n"), std::string::npos) << window.Facts;
  }
}

TEST_F(Plots, WithoutGnuplotOneWarningAndTheFilesAreStillWritten) {
  TemporaryDirectory empty;
  const std::string path = std::getenv("PATH");
  // With PATH pointing at an empty directory, gnuplot cannot be found. PATH is restored before any
  // assertion can end the test.
  setenv("PATH", empty.Path().c_str(), 1);
  Hist h;
  h.Zones = 1;
  h.ZoneDepth[0] = 30.0;
  ::testing::internal::CaptureStderr();
  OpenSplittingWindow();
  SaveSplittingDepths(h, 1, 1);
  SaveSplittingDepths(h, 1, 2);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(SplittingPipe.IsOpen());
  // Only one warning in total: the second save gives no new warning, and the pipe stays closed.
  EXPECT_EQ(CountLines(warnings, "# "), 1) << warnings;
  EXPECT_EQ(CountLines(warnings, "# Warning: gnuplot window SPLITTING_DEPTHS cannot be started"), 1)
      << warnings;
  // The file is still written: 30 Å becomes 3 nm, for jobs 1 and 2.
  EXPECT_EQ(ReadFile(out.Path() + "/RE_Depths.01"), "1\t3\t\n2\t3\t\n");
}

TEST(PlotsExitedGnuplot, OneWarningAndTheMasterLivesOn) {
  // A gnuplot that closes its input right after starting.
  StandInGnuplot gnuplot(StandInGnuplot::Kind::ClosesInput);
  OpenDamageWindow();
  const auto window = gnuplot.WindowsTitled("DAMAGE_HISTOGRAM");
  ASSERT_EQ(window.size(), 1u);
  // The input must already be closed before the writes, so the failure happens on this side.
  ASSERT_TRUE(gnuplot.WaitClosed(window[0]));
  ::testing::internal::CaptureStderr();
  // Without SIGPIPE ignored the first flush would end this process.
  for (int k = 0; k < 3; ++k) ShowAmorphization("", "");
  GnuplotHardCopy(DamagePipe, "Amorph1D.dat");
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(DamagePipe.IsOpen());
  // Three plots and a hard copy produce one warning: after the first failure, the damage pipe is
  // closed.
  EXPECT_EQ(CountLines(warnings, "# "), 1) << warnings;
  EXPECT_EQ(CountLines(warnings, "# Warning: gnuplot window DAMAGE_HISTOGRAM has stopped reading"),
            1)
      << warnings;
}

TEST_F(Plots, PlotOnlyModeShowsEveryCaseAndWaitsForEnter) {
  // Saved case histograms of two cases: species 1, then the molecule of species 2 and 1.
  auto save = [](int species, const std::string& caseName, double depth) {
    Hist h;
    h.Initialize(0, 1e10, 1e15);
    h.AddSample(depth, 1.0, depth);
    h.AddSample(depth * 2, 0.5, depth * 2);
    h.MakeHistograms();
    SaveHisto(h, species, caseName, 1, 4, 4);
    h.Samples.DeleteAll();
  };
  save(1, "Histo1D.01", 100.0);
  save(2, "Histo1D.02", 200.0);
  // Histo1D.02 holds species 2 and species 1, the two atoms of the molecule case.
  save(1, "Histo1D.02", 300.0);
  SimulationCase single;
  SimulationCase molecule;
  molecule.ImplantedAtom = 2;
  molecule.Projectiles = {2, 1};
  SimulationCases.Add(single);
  SimulationCases.Add(molecule);

  for (int showDamage : {0, 1}) {
    StandInGnuplot fresh;  // a record of this round only
    auto sim = std::make_unique<Simulator>();
    SimulatorParameters& p = sim->Parameters;
    p.HSTFile = "Histo1D.";
    p.ShowDamage = showDamage;
    p.GPInitDamage = "set key ";
    // Stdin becomes a file holding "abc". Each case waits for one character, so the two cases use
    // 'a' and 'b' and leave 'c'.
    const std::string answers = out.Path() + "/answers";
    WriteFile(answers, "abc");
    ASSERT_NE(std::freopen(answers.c_str(), "r", stdin), nullptr);
    ::testing::internal::CaptureStdout();
    ShowAllFinalStates(*sim);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Implant 1. Press enter\nImplant 2. Press enter\n");
    EXPECT_EQ(std::getchar(), 'c');  // one character read per case

    // After the last case, the globals hold that case's projectiles and implanted species.
    EXPECT_EQ(CurrentProjectiles, (std::array<int, N_ATOMS>{2, 1}));
    EXPECT_EQ(p.CurrentSpecies, 2);
    const auto first = fresh.WindowsTitled("HISTOGRAM: Histo1D.01");
    const auto second = fresh.WindowsTitled("HISTOGRAM: Histo1D.02");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    const std::string input1 = fresh.InputHolding(first[0], "set term x11");
    const std::string input2 = fresh.InputHolding(second[0], "set term x11");
    // Each curve titled by its element, with the default (empty) curve options.
    EXPECT_EQ(LinesStarting(input1, "plot "),
              std::vector<std::string>{"plot \"" + out.Path() + "/.Histo1D.01_01\" t \"H\" "});
    EXPECT_EQ(LinesStarting(input2, "plot "),
              std::vector<std::string>{"plot \"" + out.Path() + "/.Histo1D.02_02\" t \"He\" ,\"" +
                                       out.Path() + "/.Histo1D.02_01\" t \"H\" "});
    EXPECT_EQ(LinesStarting(input2, "set title \"T"),
              std::vector<std::string>{
                  "set title \"Trajectories = 4, Real ION = 1.5, Virtual ION = 2\""});
    // Each case window writes its own copy, named after the case.
    EXPECT_EQ(LinesStarting(input1, "set output"),
              std::vector<std::string>{"set output \"" + out.Path() + "/Histo1D.01.ps\""});
    EXPECT_EQ(LinesStarting(input2, "set output"),
              std::vector<std::string>{"set output \"" + out.Path() + "/Histo1D.02.ps\""});

    // With ShowDamage set, each of the two cases opens a damage window with the usual plot and
    // copy.
    const auto damage = fresh.WindowsTitled("DAMAGE_HISTOGRAM", showDamage ? 2 : 0);
    EXPECT_EQ(damage.size(), showDamage ? 2u : 0u);
    const std::string expected =
        Damage("set key ", "t \"This work\"") + HardCopy("Amorph1D.dat", "");
    for (const StandInWindow& w : damage) EXPECT_EQ(fresh.InputOf(w, expected.size()), expected);
    // Otherwise only the two case windows start.
    EXPECT_EQ(fresh.Windows().size(), showDamage ? 4u : 2u);
  }
  // Removes the two cases added above so later tests do not see them.
  SimulationCases.DeleteAll();
}
