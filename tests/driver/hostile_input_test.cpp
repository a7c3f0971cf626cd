// Whole runs of the kestrane executable on inputs that no physics allows, under a
// private PVM daemon: the master ends at start-up with the input check's message and
// status, and no slave, table or result is started or written. Inputs as people write
// them (comments, a byte-order mark, misspelt keywords) run as they say, with a
// warning on the master's terminal for every word that resembles a keyword.
#include <gtest/gtest.h>

#include "driver/pvm_support.h"

namespace {
TEST(HostileInputRun, EndsBeforeAnySlaveStartsWithTheMessageAndStatus504) {
  PrivateDaemon daemon;
  const std::string silicon = "XTal 2 6 0 0 0 15\n";
  struct Case {
    const char* what;
    std::string extra;  // added after a good input: a later value replaces the earlier
    std::string message;
  } cases[] = {
      {"dose", "Dose 1e308\n", "Dose 1e+308 in bad.in lies outside its range"},
      {"beam angles", "Tha 1e308 Phi -1e308\n", "Tha 1e+308 in bad.in lies outside its range"},
      {"divergence", "Divergence 1e308 DivType 99\n", "Divergence 1e+308 in bad.in"},
      {"damage model", "KinchinPeaseConstant -1e308\n", "KinchinPeaseConstant -1e+308 in bad.in"},
      {"negative energy", "ENERGY -10000\n",
       "ENERGY -10000 in bad.in lies outside its range: above 0 and below 82540418.52 eV\n"},
      {"temperature", "Temperature -300\n", "Temperature -300 in bad.in"},
      {"layer kind", "Amorphous 99\n", "Amorphous 99 in bad.in"},
      {"lattice edge", "LatticeParameter 1e-5 5.431 5.431\n", "LatticeParameter 1e-05 in bad.in"},
      {"layer without sites", "XMax 10 NextLayer XMin 10 XMax 20 NextLayer XMin 20 " + silicon,
       "# Error: ReadInputFile, layer 2 has no basis sites"},
      {"Gaussian spread", "ENERGY 8e6 EnergySpread 2 EnergySigma 1e5\n",
       "# Error: ReadInputFile, case 1: a projectile atom starts with up to 8.5e+06 eV (ENERGY "
       "plus 5 standard deviations of the Gaussian spread), beyond the nuclear tables"},
      // Draws at or below 0 eV are drawn again: the spread would be another one.
      {"Gaussian spread wider than the energy", "ENERGY 1000 EnergySpread 2 EnergySigma 2000\n",
       "# Error: ReadInputFile, case 1: the Gaussian energy spread (EnergySpread 2) has the "
       "standard deviation EnergySigma 2000 eV, larger than ENERGY 1000 eV\n"},
      // The 3D grids are scaled by the window's area.
      {"window without area", "WinA 0 WinB 0\n",
       "# Error: Input::ReadParameters, WinA 0 in bad.in lies outside its range: above 0 and at "
       "most 1000000 A\n"},
  };
  WriteFile(daemon.Work + "/load", "localhost 2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(daemon.Work + "/bad.in", BoronInSilicon(5, c.extra));
    const RunResult run = daemon.Run({"bad.in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 504 % 256);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("# Starting"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find("# Creating"), std::string::npos) << run.Err;
    EXPECT_FALSE(FileExists(daemon.Work + "/Dbad.in"));
    EXPECT_TRUE(daemon.WaitUntilNoTask());
  }
  EXPECT_FALSE(FileExists(daemon.Work + "/Total_time"));
}

// The value of a keyword in "Parameters.out" (its right-aligned name, " = ", the value).
std::string EchoedValue(const std::string& echo, const std::string& keyword) {
  for (const std::string& line : Lines(echo)) {
    const std::size_t at = line.find(" " + keyword + " = ");
    if (at != std::string::npos && line.find_first_not_of(' ') == at + 1)
      return line.substr(line.find_first_not_of(' ', at + keyword.size() + 4));
  }
  return "";
}

TEST(HostileInputRun, InputsAsPeopleWriteThemRunAsTheySayOrWarnWithLineAndKeyword) {
  PrivateDaemon daemon;
  const std::string base = BoronInSilicon(2);  // lines 1 to 8; ENERGY 3000, Dose 1e13
  struct Case {
    const char* what;
    std::string text;
    std::string warning;  // the master's warning lines; empty: none
    const char* keyword;  // and the value the run took for it
    const char* value;
  } cases[] = {
      {"lower case", base + "energy 10000\n",
       "# Warning: w.in line 9: \"energy\" is not a keyword (ENERGY?); it is skipped\n", "ENERGY",
       "3000."},
      {"joined value", base + "\nDose=1e14\n",
       "# Warning: w.in line 10: \"Dose=1e14\" is not a keyword (Dose?); it is skipped\n", "Dose",
       "1.000e+13"},
      {"one letter off", base + "NumberOfImplant 20\n",
       "# Warning: w.in line 9: \"NumberOfImplant\" is not a keyword (NumberOfImplants?); it is "
       "skipped\n",
       "NumberOfImplants", "2"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "ENERGY 2000\n" +
           std::string(base).replace(base.find("ENERGY 3000 "), 12, ""),
       "", "ENERGY", "2000."},
      {"comment line", base + "# NumberOfImplants 5 was too few\n", "", "NumberOfImplants", "2"},
      {"comment after a value", base + "Temperature 300 # was ENERGY 2000\n", "", "ENERGY",
       "3000."},
      {"CRLF",
       [&] {
         std::string crlf;
         for (char c : base) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       "", "Seed1", "11"},
      {"words like keywords before numbers", base + "Tilt 7 Twist 22\n",
       "# Warning: w.in line 9: \"Tilt\" is not a keyword; it is skipped\n"
       "# Warning: w.in line 9: \"Twist\" is not a keyword; it is skipped\n",
       "Tha", "0.000"},
      {"a word like a keyword before its count", base + "Ions 5000\n",
       "# Warning: w.in line 9: \"Ions\" is not a keyword; it is skipped\n", "NumberOfImplants",
       "2"},
      {"a sentence of free text", base + "Boron at 10 keV into silicon, tilted 7 degrees\n", "",
       "Tha", "0.000"},
      {"repeated species", base + "Atom Si 14 28.0855 519\n",
       "# Warning: w.in line 9: Atom Si repeats the symbol of line 2; species 2 and 3 are both "
       "Si\n",
       "ENERGY", "3000."},
  };
  WriteFile(daemon.Work + "/load",
            "\xEF\xBB\xBF"
            "localhost 1\n");  // a mark here too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(daemon.Work + "/w.in", c.text);
    const RunResult run = daemon.Run({"w.in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 0) << run.Err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.Err.find("# Warning"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Err.find("about the input"), std::string::npos) << run.Err;
    } else {
      // Before the run starts, and again together after its last case, with their count.
      const int count = CountOccurrences(c.warning, "\n");
      const std::string repeated =
          "# " + std::to_string(count) + (count == 1 ? " warning" : " warnings") +
          " about the input, repeated from the start of the run:\n" + c.warning;
      EXPECT_EQ(run.Err.rfind(c.warning), run.Err.size() - c.warning.size()) << run.Err;
      EXPECT_NE(run.Err.find(repeated), std::string::npos) << run.Err;
      EXPECT_LT(run.Err.find(c.warning), run.Err.find(repeated)) << run.Err;
      EXPECT_EQ(CountOccurrences(run.Err, c.warning), 2) << run.Err;
      EXPECT_EQ(CountOccurrences(run.Err, "# Warning"), 2 * count) << run.Err;
    }
    EXPECT_EQ(EchoedValue(ReadFile(daemon.Work + "/Dw.in/Parameters.out"), c.keyword), c.value);
    EXPECT_TRUE(FileExists(daemon.Work + "/Dw.in/B_Si.01_01"));
    EXPECT_TRUE(daemon.WaitUntilNoTask());
  }
  // The slaves read the same inputs without a word.
  EXPECT_EQ(daemon.TaskLog().find("# Warning"), std::string::npos) << daemon.TaskLog();
}

// Inputs and restart files that cannot mean what they say end before any slave starts,
// naming the line (and the file) with the status of their kind.
TEST(HostileInputRun, UnreadableValuesImpossibleTargetsAndBadRestartFilesEndAtOnce) {
  PrivateDaemon daemon;
  const std::string base = BoronInSilicon(2);
  std::string negative = "# 0 10 0.1\n", huge = negative;
  for (int i = 0; i < 100; ++i) {
    negative += i == 50 ? "0.5 -7.8e-05 -1.6\n" : "0.5 0.0001 2\n";
    huge += i == 50 ? "0.5 9.5e+32 1.9e+34\n" : "0.5 0.0001 2\n";
  }
  WriteFile(daemon.Work + "/negative.dat", negative);
  WriteFile(daemon.Work + "/huge.dat", huge);
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::string message;
  } cases[] = {
      {"fraction", "XTal 2 6 1/4 1/4 1/4 15\n" + base, 600,
       "# Error: Input::ReadParameters, bad.in line 1: the value of XTal cannot be read from "
       "\"1/4\"\n"},
      {"repeated site", base + "XTal 2 6 0.25 0.25 0.25 15\n", 504,
       "# Error: Input::ReadParameters, bad.in line 9: this basis site lies on the basis site of "
       "line 7"},
      {"tiny dose", base + "Dose 1e-310\n", 504,
       "# Error: Input::ReadParameters, Dose 1e-310 in bad.in lies outside its range: at least 1 "
       "and at most 1e+19 at/cm^2\n"},
      {"negative damage", base + "PreviousDamageFile[ negative.dat ]\n", 300,
       "# Error: DamageProfile::Init, (negative.dat) is not a damage profile: line 52: the "
       "defect density -7.8e-05 is negative\n"},
      {"huge damage", base + "PreviousDamageFile[ huge.dat ]\n", 300,
       "(huge.dat) is not a damage profile: line 52: the defect density 9.5e+32 defects/A^3 is "
       "above the amorphization density 0.00499 (AmorphizationDensity 4.99e+21 at/cm^3)\n"},
  };
  WriteFile(daemon.Work + "/load", "localhost 2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(daemon.Work + "/bad.in", c.text);
    const RunResult run = daemon.Run({"bad.in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, c.status % 256);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("# Starting"), std::string::npos) << run.Out;
    EXPECT_TRUE(daemon.WaitUntilNoTask());
  }
  EXPECT_EQ(daemon.TaskLog().find("bad.in"), std::string::npos) << daemon.TaskLog();
  EXPECT_FALSE(FileExists(daemon.Work + "/Total_time"));
}
}  // namespace
