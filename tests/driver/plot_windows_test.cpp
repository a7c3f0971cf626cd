// The master's preparation opens the gnuplot windows that the input asks for, and only
// the master: a stand-in gnuplot on PATH records every window started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "config/input.h"
#include "driver/preparation.h"
#include "support/wait.h"
#include "transport/simulator.h"

namespace fs = std::filesystem;

namespace {
// Titles of the windows that the stand-in saw, one file per start.
std::multiset<std::string> Titles(const fs::path& records) {
  std::multiset<std::string> titles;
  for (const auto& entry : fs::directory_iterator(records)) {
    std::ifstream in(entry.path());
    std::string title;
    std::getline(in, title);
    titles.insert(title);
  }
  return titles;
}
}  // namespace

TEST(PlotWindows, MasterOpensTheWindowsItsInputAsksFor) {
  const struct {
    std::string keywords;
    int plots;
    std::multiset<std::string> titles;
  } cases[] = {
      {"ShowHisto1D On REShow On ShowDamage On",
       1,
       {"DOPING_HISTOGRAM:windows.in", "SPLITTING_DEPTHS", "DAMAGE_HISTOGRAM"}},
      {"ShowHisto1D On", 1, {"DOPING_HISTOGRAM:windows.in"}},
      {"REShow On ShowDamage On", 1, {"SPLITTING_DEPTHS", "DAMAGE_HISTOGRAM"}},
      {"ShowHisto1D Off", 1, {}},
      {"ShowHisto1D On REShow On ShowDamage On", 0, {}},
  };
  const fs::path home = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "kestrane-windows-XXXXXX").string();
  const fs::path work = mkdtemp(pattern.data());
  fs::create_directories(work / "bin");
  const fs::path records = work / "records";
  // The sixth argument is the title ("-fn 8x16 -geometry G -title T ...").
  std::ofstream(work / "bin" / "gnuplot") << "#!/bin/sh\nprintf '%s\\n' \"$6\" > \""
                                          << records.string() << "/$$\"\nexec cat >/dev/null\n";
  chmod((work / "bin" / "gnuplot").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  setenv("PATH", ((work / "bin").string() + ":" + path).c_str(), 1);
  fs::current_path(work);

  for (const auto& c : cases) {
    fs::remove_all(records);
    fs::create_directories(records);
    std::ofstream("windows.in") << "Atom Si 14 28.086 519\nAmorphous 1 XTal 1 1 0 0 0 15\n"
                                << c.keywords << "\n";
    // Each run object lives to the end of the process, as in a run.
    static Simulator* runs[8];
    static int count = 0;
    Simulator* sim = runs[count++] = new Simulator;
    sim->Parameters.SetDefaults();
    char program[] = "kestrane";
    char file[] = "windows.in";
    char* argv[] = {program, file, nullptr};
    ReadInputFile(sim->Parameters, sim->CurrentLayer, 2, argv, InputWarnings::Shown);
    InitModels(*sim, 2, argv, 0, c.plots);
    ReleaseInputRecords();
    // Every start is recorded within moments: wait for the expected ones, then a little
    // longer for any that should not be there.
    WaitUntil([&] { return Titles(records).size() >= c.titles.size(); });
    usleep(100000);
    const std::multiset<std::string> titles = Titles(records);
    EXPECT_EQ(titles, c.titles) << c.keywords << ", plots " << c.plots;
  }
  fs::current_path(home);
  setenv("PATH", path.c_str(), 1);
  fs::remove_all(work);
}
