// Whole runs of the kestrane executable under a private PVM daemon on inputs at the edges
// of what the physics and the settings allow: every atom is accounted for at the end of
// the case (implanted, back-scattered, transmitted or abandoned, their shares adding up
// to the dose, and the implanted ones held by the profile), and what the run cannot do
// as the input says is warned of or ends the run with its status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/pvm_support.h"
#include "driver/run_output_support.h"
#include "results/pearson.h"

namespace {
// One final state of the terminal: its depth (nm) and whether it is marked back-scattered.
struct IonLineState {
  double Depth;
  std::string Status;
};

std::vector<IonLineState> IonStates(const std::string& out) {
  std::vector<IonLineState> states;
  for (const std::string& line : IonLines(out)) {
    // Job, depth, weight, path, status words.
    std::istringstream in(line);
    int job;
    double depth, weight, path;
    if (!(in >> job >> depth >> weight >> path)) continue;
    std::string status, word;
    while (in >> word) status += (status.empty() ? "" : " ") + word;
    states.push_back({depth, status});
  }
  return states;
}

// The end-of-case account of species 1 of case 1: states and dose of each kind.
struct Account {
  bool Found = false;
  double Dose = 0.0;
  double Count[4] = {};
  double Share[4] = {};
};

Account AccountOf(const std::string& out) {
  Account a;
  const std::string head = "# Case 1, species 1: ";
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return a;
  std::istringstream in(out.substr(at));
  std::string line;
  std::getline(in, line);
  const std::size_t dose = line.find("the dose ");
  if (dose == std::string::npos) return a;
  a.Dose = std::stod(line.substr(dose + 9));
  const char* kinds[] = {"implanted", "back-scattered", "transmitted", "abandoned"};
  for (int k = 0; k < 4; ++k) {
    if (!std::getline(in, line)) return a;
    std::istringstream row(line);
    std::string mark, kind;
    if (!(row >> mark >> kind >> a.Count[k] >> a.Share[k]) || kind != kinds[k]) return a;
  }
  a.Found = true;
  return a;
}

// The dose (at/cm^2) that the rows of a depth histogram file hold.
double ProfileDose(const std::string& text) {
  const Table t = Parse(text);
  if (t.Rows.size() < 2) return 0.0;
  const double width = t.Rows[1][0] - t.Rows[0][0];
  double dose = 0.0;
  for (const auto& row : t.Rows) dose += row[1] * width * 1e-7;
  return dose;
}

using EdgeInputRun = DaemonTest<>;

// Every atom of the case is in the account, the four shares add up to the dose, and
// the depth profile holds the implanted share (but the deepest atom, which ends the
// last bin) with the transmitted and abandoned ones.
void ExpectEveryAtomAccountedFor(const RunResult& run, const std::string& profile, int atoms) {
  const Account a = AccountOf(run.Out);
  ASSERT_TRUE(a.Found) << run.Out.substr(run.Out.size() > 2000 ? run.Out.size() - 2000 : 0);
  EXPECT_EQ(a.Count[0] + a.Count[1] + a.Count[2] + a.Count[3], atoms);
  EXPECT_NEAR(a.Share[0] + a.Share[1] + a.Share[2] + a.Share[3], a.Dose, 1e-3 * a.Dose);
  // The ion lines of case 1, before its account.
  const std::vector<IonLineState> states =
      IonStates(run.Out.substr(0, run.Out.find("# Case 1, species 1: ")));
  ASSERT_EQ(static_cast<int>(states.size()), atoms);
  int above = 0, back = 0;
  for (const IonLineState& s : states) {
    above += s.Depth < 0.0;
    back += s.Status == "BACK SCATTERED";
    if (s.Depth < 0.0) {
      EXPECT_TRUE(s.Status == "BACK SCATTERED" || s.Status == "ION NOT FOLLOWED")
          << "an atom above the surface at " << s.Depth << " nm: " << s.Status;
    }
  }
  EXPECT_EQ(back, a.Count[1]);
  const double inTarget = a.Share[0] + a.Share[2] + a.Share[3];
  const double dose = ProfileDose(profile);
  EXPECT_LE(dose, inTarget * (1.0 + 1e-3) + 1e-3 * a.Dose / atoms);
  if (above < atoms) {
    EXPECT_GE(dose, inTarget - a.Dose / atoms * (1.0 + 1e-3));
  }
}

TEST_F(EdgeInputRun, EveryAtomIsAccountedForAndWhatCannotBeDoneIsSaid) {
  // A restart damage profile (0.5 % amorphous everywhere) for the dose chunks.
  std::string damage = "# 0 10 0.1\n";
  for (int i = 0; i < 100; ++i) damage += "0.5 2.5e-05 0.5\n";
  damage += "# Distance(nm) defects/A^3  percentage_of_amorphization\n";
  WriteFile(In("previous.dat"), damage);
  // A stand-in gnuplot for the plot-only mode.
  const std::string bin = In("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  WriteFile(bin + "/gnuplot", "#!/bin/sh\nexec cat >/dev/null\n");
  ASSERT_EQ(chmod((bin + "/gnuplot").c_str(), 0755), 0);
  WriteFile(In("load"), "localhost 1\n");

  struct Case {
    const char* what;
    std::string earlier;  // an input run first into the same directory, if not empty
    std::string input;
    int atoms;  // the final states of the case
    int status;
    std::string warning;  // on the master's error stream (once), empty: no warning
    std::function<void(const RunResult&)> check;
  } cases[] = {
      {"10 eV, the tables' lowest point", "", BoronInSilicon(200, "ENERGY 10\n"), 200, 0, "",
       nullptr},
      {"1 meV", "", BoronInSilicon(50, "ENERGY 0.001\n"), 50, 0, "", nullptr},
      {"30 eV", "", BoronInSilicon(100, "ENERGY 30\n"), 100, 0, "", nullptr},
      {"the damage of a restart under every dose chunk", "",
       BoronInSilicon(2, "Dose 2e14 DoseSplitting On PreviousDamageFile[ previous.dat ]\n"), 2, 0,
       "# Warning: master, DoseSplitting On with PreviousDamageFile[ previous.dat ]: every case "
       "reads previous.dat afresh, so every chunk of a split dose starts again from that "
       "damage",
       nullptr},
      {"fewer cases than the run before", BoronInSilicon(2, "NextSimulation ENERGY 2000\n"),
       BoronInSilicon(2), 2, 0,
       "# Warning: master, Dedge.in holds the results of cases beyond the 1 case of this run, "
       "left by an earlier run (nothing is deleted): .B_Si.02_01 B_Si.02_01\n",
       [&](const RunResult&) {
         EXPECT_TRUE(FileExists(In("Dedge.in/.B_Si.02_01")));
         EXPECT_TRUE(FileExists(In("Dedge.in/B_Si.02_01")));
         // The plot-only mode shows the saved cases without the warning.
         PrivateDaemon::StartOptions options;
         options.Input = "\n\n";
         // The stand-in gnuplot of `bin` stands for windows on a display.
         options.Environment = {"PATH=" + bin + ":" + std::getenv("PATH"), "DISPLAY=:stand-in"};
         const RunResult plot = daemon.Run({"edge.in", "1"}, options);
         ASSERT_FALSE(plot.TimedOut);
         EXPECT_EQ(plot.Status, 0) << plot.Err;
         EXPECT_EQ(plot.Err.find("# Warning"), std::string::npos) << plot.Err;
       }},
      {"abandoned at once", "", BoronInSilicon(20, "MaxIterationsPerImplant 0 MaxDepth 1\n"), 20, 0,
       "% of the atoms were abandoned (ION NOT FOLLOWED) at MaxDepth or MaxIterationsPerImplant",
       [](const RunResult& run) { EXPECT_EQ(AccountOf(run.Out).Count[3], 20); }},
      {"every atom back-scattered", "", BoronInSilicon(10, "Tha 89.9 PearsonIV On\n"), 10, 0, "",
       [&](const RunResult& run) {
         EXPECT_EQ(AccountOf(run.Out).Count[1], 10);
         const std::string moments = ReadFile(In("Dedge.in/PearsonIV_01.dat"));
         EXPECT_NE(moments.find(NoImplantedAtomLine), std::string::npos) << moments;
         EXPECT_EQ(moments.find("Mean range"), std::string::npos) << moments;
       }},
      {"split zones from one ion", "",
       BoronInSilicon(20,
                      "ENERGY 10000 RareEvent 6 REThreshold 0 REInterval 1 pE 1 pX 1 "
                      "MaxIterationsPerImplant 100\n"),
       0, 402,
       "# Error: SimulateIon, one job has made more than 1000000 particles by rare-event "
       "splitting (RareEvent 6, REThreshold 0, REInterval 1)",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.earlier.empty()) {
      WriteFile(In("edge.in"), c.earlier);
      ExpectNoError(daemon.Run({"edge.in"}));
      ASSERT_TRUE(daemon.WaitUntilNoTask());
    }
    WriteFile(In("edge.in"), c.input);
    const RunResult run = daemon.Run({"edge.in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, c.status % 256) << run.Err;
    if (c.warning.empty())
      EXPECT_EQ(run.Err.find("# Warning"), std::string::npos) << run.Err;
    else
      EXPECT_EQ(CountOccurrences(run.Err, c.warning), 1) << run.Err;
    ASSERT_TRUE(daemon.WaitUntilNoTask());
    if (c.status == 0)
      ExpectEveryAtomAccountedFor(run, ReadFile(In("Dedge.in/.B_Si.01_01")), c.atoms);
    if (c.check) c.check(run);
    std::filesystem::remove_all(In("Dedge.in"));
  }
}
}  // namespace
