// Hostile input files: over-long words and texts, binary bytes, huge numbers, indexes
// and values outside the range of their keyword end with their message and status,
// never with a crash or a run on meaningless values (the sanitizer build runs these
// too).
#include <gtest/gtest.h>

#include <filesystem>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using HostileTest = InputTest;

// A single basis site of species 2, appended after the hostile part so that the hostile part is
// the only fault.
const std::string kSilicon = "XTal 2 6 0 0 0 15\n";

// Each input must end in a child process with its status and a stderr line matching the message.
// These patterns are unanchored, so they need only appear somewhere in that line.
TEST_F(HostileTest, EndsWithItsMessageAndStatus) {
  // The explicit lengths keep the embedded NUL bytes, which a plain literal would end at. ENERGY
  // is placed among the bytes so that a reader stopping at them could pick it up as a keyword.
  std::string binary = std::string("\0\xff\x01", 3) + "ENERGY" + std::string("\0 \x80\x7f", 4);
  struct Case {
    std::string text;
    int status;
    std::string message;
  } cases[] = {
      {std::string(1 << 20, 'A') + " " + kSilicon + "EDTFile[ " + std::string(1 << 20, 'e') + " ]",
       600, "EDTFile\\[ text is longer than 255"},
      {"GPPlot[ " + std::string(5000, 'w') + " " + kSilicon, 600,
       "GPPlot\\[ text is longer than 255"},
      {"Ionization[" + std::string(40, ' ') +
           [] {
             // Forty " ab" make 120 characters after the 40 blanks, beyond the 79 that Ionization[
             // accepts.
             std::string words;
             for (int k = 0; k < 40; ++k) words += " ab";
             return words;
           }() +
           " ]",
       600, "Ionization\\[ text is longer than 79"},
      {binary + " " + kSilicon + "Verbose " + binary, 602, "# Boolean error \\(Verbose\\)"},
      {"Atom " + binary, 600, "ENERGY\\?\" must have 1 to 3 characters"},
      {"RareEvent 1e308 " + kSilicon, 600,
       "RareEvent value \"1e308\" does not fit a 32-bit integer"},
      {"EDTCreate -9e18 " + kSilicon, 600, "EDTCreate value \"-9e18\" does not fit"},
      {"Projectiles 1e300 0 " + kSilicon, 600, "Projectiles entry 1e\\+300 does not fit"},
      {"XTal2 2 2 1 99999999999999999999 0 0 0 15 15", 600, "XTal2 species or type"},
      {"SpecificPotential 14 99999999999 1", 600,
       "SpecificPotential value \"99999999999\" does not fit"},
      {"Projectiles 2147483647 0 " + kSilicon, 504, "projectile species 2147483647 outside 1 to 2"},
      {"XTal 2 6 0 0 0", 600, "line 1: the value of XTal cannot be read at the end of the file"},
  };
  // A thousand Atom entries go far past the ten-species limit and must end with 404, not overrun
  // the species storage.
  std::string atoms;
  for (int k = 0; k < 1000; ++k) atoms += "Atom H 1 1 0\n";
  for (const Case& c : cases)
    EXPECT_EXIT(Run(c.text), ExitedWithCode(c.status % 256), c.message) << c.text.substr(0, 80);
  // 404 % 256 is 148, the low 8 bits that the process status keeps.
  EXPECT_EXIT(Run(atoms + kSilicon), ExitedWithCode(404 % 256), "Maximum number of atoms reached");
}

// Values that the reader can read but that no physics allows: each ends at once with
// 504 and a message that names the keyword (and the item of a compound value), the
// value, the file and the range. Before these checks they reached the slaves, whose
// messages were refused, or ran to exit 0 with meaningless results.
TEST_F(HostileTest, ValuesOutsideTheirRangeEndWith504NamingTheKeyword) {
  // The prefix is anchored with ^. Messages ending in \n$ must match the whole line; the others
  // need only match its start. The regex characters +, ^ and ( are escaped in the messages.
  const std::string prefix = "^# Error: Input::ReadParameters, ";
  struct Case {
    std::string text;
    std::string message;  // after the prefix
  } cases[] = {
      {"Dose 1e308",
       "Dose 1e\\+308 in case.in lies outside its range: at least 1 and at most "
       "1e\\+19 at/cm\\^2\n$"},
      // Before, 1e-310 passed and the case ended after its jobs with "RealIons <=0".
      {"Dose 1e-310", "Dose 1e-310 in case.in lies outside its range: at least 1"},
      {"Dose 0.5", "Dose 0.5 in case.in"},
      {"Dose 1e15 DoseSplitting On DoseDistribution 1e-310 0", "DoseDistribution 1e-310"},
      {"DoseSplitting On Dose 1e308", "Dose 1e\\+308 in case.in"},
      {"Tha 1e308 Phi -1e308",
       "Tha 1e\\+308 in case.in lies outside its range: above -90 and "
       "below 90 degrees\n$"},
      {"Phi -1e308", "Phi -1e\\+308 .*: at least -360 and at most 360 degrees\n$"},
      {"Divergence 1e308 DivType 99", "Divergence 1e\\+308 .*: at least 0 and below 90 degrees\n$"},
      {"DivType 99", "DivType 99 .*: at least 0 and at most 2\n$"},
      {"Cut_Tha 1e308", "Cut_Tha 1e\\+308 .*: at least -90 and at most 90 degrees\n$"},
      {"WinA 1e308 WinB -1", "WinA 1e\\+308 .*: above 0 and at most 1000000 A\n$"},
      {"WinB -1", "WinB -1 .*: above 0 and at most 1000000 A\n$"},
      {"RecombinationFactor 1e308", "RecombinationFactor 1e\\+308 .*: at least 0 and at most 1\n$"},
      {"KinchinPeaseConstant -1e308", "KinchinPeaseConstant -1e\\+308 .*: at least 0"},
      {"CutOffEnergy -1", "CutOffEnergy -1 .*: at least 0 and at most 1000 eV/A\\^3\n$"},
      {"ENERGY -10000",
       "ENERGY -10000 in case.in lies outside its range: above 0 and below "
       "82540418.52 eV\n$"},
      {"ENERGY 0", "ENERGY 0 in case.in lies outside its range: above 0"},
      {"ENERGY 1e308", "ENERGY 1e\\+308 in case.in"},
      {"Temperature -300", "Temperature -300 .*: at least 0 and at most 4000 K\n$"},
      {"MaxDepth -1", "MaxDepth -1 .*: above 0 and at most 1e\\+10 A\n$"},
      {"Amorphous 99", "Amorphous 99 .*: at least 0 and at most 2\n$"},
      {"InteractionRadius 0", "InteractionRadius 0 .*: above 0 and below 5 A\n$"},
      {"InteractionRadius -2.7", "InteractionRadius -2.7 in case.in"},
      {"InteractionRadius 5", "InteractionRadius 5 in case.in"},
      {"LatticeParameter 1e-5 5.431 5.431",
       "LatticeParameter 1e-05 .*: at least 1 and at most 100 A\n$"},
      {"Angles 90 90 180", "Angles 180 .*: above 0 and below 180 degrees\n$"},
      {"XMin -1e308 XMax 1e308 ENERGY 1e308", "XMin -1e\\+308 in case.in"},
      {"XMax 2e9", "XMax 2000000000 in case.in"},
      {"NumberOfImplants -1", "NumberOfImplants -1 in case.in"},
      {"NextSimulation Dose -1e14", "Dose -1e\\+14 in case.in"},
      {"Dose 0", "Dose 0 in case.in"},
      {"Dose 1e15 DoseSplitting On DoseDistribution -1e14 0", "DoseDistribution -1e\\+14"},
      {"ImplantationArea 0", "ImplantationArea 0 .*: above 0 and at most 1e\\+16 A\\^2\n$"},
      {"DisplacementEnergy -15", "DisplacementEnergy -15 in case.in"},
      {"AmorphizationDensity 0", "AmorphizationDensity 0 in case.in"},
      {"ThresholdEnergy 0", "ThresholdEnergy 0 in case.in"},
      {"GhiLimit -0.1", "GhiLimit -0.1 in case.in"},
      {"SD2 -1", "SD2 -1 in case.in"},
      {"EnergySigma -5", "EnergySigma -5 in case.in"},
      {"Seed1 40000", "Seed1 40000 .*: at least 0 and at most 31328\n$"},
      {"RareEvent 7", "RareEvent 7 .*: at least 0 and at most 6\n$"},
      {"RS0 1.9 20 0", "RS0 20 .*: above 0 and at most 10 bohr\n$"},
      {"POS 1e308 0 0", "POS 1e\\+308 in case.in"},
      {"DIR 1 1e300 0", "DIR 1e\\+300 in case.in"},
      {"pE 2", "pE 2 in case.in"},
      {"Projectiles 1 -2 0", "Projectiles -2 .*: at least 1 and at most 2147483647\n$"},
      // 0.5 does not end the list, but its truncation is no species.
      {"Projectiles 0.5 0", "Projectiles 0 in case.in"},
      {"XTal 0 6 0 0 0 15", "XTal species 0 .*: at least 1 and at most 10\n$"},
      {"XTal 2147483647 6 0 0 0 15", "XTal species 2147483647 in case.in"},
      {"XTal 2 7 0 0 0 15", "XTal type 7 .*: at least 1 and at most 6\n$"},
      {"XTal 2 -2147483648 0 0 0 15", "XTal type -2147483648 in case.in"},
      {"XTal 2 6 0 0 1e308 15", "XTal position 1e\\+308 .*at most 1 cell edges\n$"},
      {"XTal 2 6 0 0 0 -15", "XTal energy -15 .*: above 0 and at most 1000 eV\n$"},
      {"XTal2 1 2 1.5 6 0 0 0 15 15", "XTal2 fraction 1.5 .*: at least 0 and at most 1\n$"},
      {"XTal2 1 2 -0.1 6 0 0 0 15 15", "XTal2 fraction -0.1 in case.in"},
      {"XTal2 1 2 0.5 6 0 0 0 15 0", "XTal2 energy 0 in case.in"},
      {"Atom B 5 11 519 Atom Si 14 28 519 Atom As 0 74.9 285",
       "Atom Z 0 .*: at least 1 and "
       "at most 99\n$"},
      {"Atom Xx 100 300 285", "Atom Z 100 in case.in"},
      {"Atom B 5 0 519", "Atom W 0 .*: above 0 and at most 300 amu\n$"},
      {"Atom B 5 -11 519", "Atom W -11 in case.in"},
      {"Atom B 5 11 -519", "Atom TDebye -519 .*: at least 0 and at most 5000 K\n$"},
      {"SpecificPotential 2147483647 -2147483648 1",
       "SpecificPotential Z 2147483647 .*: at least 0 and at most 99\n$"},
      {"SpecificPotential 100 14 1", "SpecificPotential Z 100 in case.in"},
      {"SpecificPotential 5 -1 1", "SpecificPotential Z -1 in case.in"},
      {"SpecificPotential 5 14 40000",
       "SpecificPotential code 40000 .*: at least 0 and at most "
       "6\n$"},
  };
  // Where one input has several bad values, only the first one read is reported: Tha before Phi,
  // XMin before XMax, and the third angle 180 of Angles 90 90 180. So each value is checked as it
  // is read.
  for (const Case& c : cases)
    EXPECT_EXIT(Run(c.text + " " + kSilicon), ExitedWithCode(504 % 256), prefix + c.message)
        << c.text;
  // Nothing was created for a refused input.
  EXPECT_FALSE(std::filesystem::exists("Dcase.in"));
}

// What the ranges of single keywords cannot see: a layer given without basis sites,
// and a Gaussian energy spread whose far draws would leave the nuclear tables.
TEST_F(HostileTest, LayersWithoutSitesAndSpreadsBeyondTheTablesEndWith504) {
  // In the first input, layer 2 lies between two NextLayer entries with no XTal. In the second,
  // ENERGY 8.25e6 plus 5 x EnergySigma 1e6 gives 1.325e7 eV, above the 8.25404e6 eV limit in the
  // message.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"XMax 10 " + kSilicon + "NextLayer XMin 10 XMax 20 NextLayer XMin 20 " + kSilicon,
       "^# Error: ReadInputFile, layer 2 has no basis sites \\(XTal or XTal2\\); only an empty "
       "layer after the last NextLayer may have none\n$"},
      {"ENERGY 8.25e6 EnergySpread 2 EnergySigma 1e6 " + kSilicon,
       "^# Error: ReadInputFile, case 1: a projectile atom starts with up to 1.325e\\+07 eV "
       "\\(ENERGY plus 5 standard deviations of the Gaussian spread\\), beyond the nuclear "
       "tables \\(below 8.25404e\\+06 eV\\)\n$"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(Run(c.text), ExitedWithCode(504 % 256), c.message) << c.text;
}

// Unknown words of any length are skipped, including one that merely starts with ENERGY. The 5
// after it sets nothing, and ENERGY 7 is the only value read.
TEST_F(HostileTest, LongWordsThatAreNoKeywordAreSkipped) {
  Run(std::string(100000, 'x') + " ENERGYENERGYENERGYENERGYENERGY 5 " + kSilicon + "ENERGY 7");
  EXPECT_EQ(SimulationCases.Begin->Data.ENERGY, 7.0);
}
}  // namespace
