// Hostile input files: over-long words and texts, binary bytes, huge numbers and
// out-of-range indexes end with their message and status, never with a crash (the
// sanitizer build runs these too).
#include <gtest/gtest.h>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using HostileTest = InputTest;

const std::string kSilicon = "XTal 2 6 0 0 0 15\n";

TEST_F(HostileTest, EndsWithItsMessageAndStatus) {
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
      {"SpecificPotential 2147483647 -2147483648 1", 600,
       "Z1 = 2147483647, Z2 = -2147483648 lies outside"},
      {"SpecificPotential 14 99999999999 1", 600,
       "SpecificPotential value \"99999999999\" does not fit"},
      {"XTal 2147483647 6 0 0 0 15", 504, "species 2147483647 outside 1 to 2"},
      {"XTal 2 -2147483648 0 0 0 15", 504, "lattice type -2147483648 outside 1 to 6"},
      {"Projectiles 2147483647 0 " + kSilicon, 504, "projectile species 2147483647 outside 1 to 2"},
      {"XTal 2 6 0 0 0", 504, "no layer has basis sites"},
      {"XMin -1e308 XMax 1e308 ENERGY 1e308 " + kSilicon, 504, "beyond the nuclear tables"},
      {"DoseSplitting On Dose 1e308 " + kSilicon, -1, ""},
  };
  std::string atoms;
  for (int k = 0; k < 1000; ++k) atoms += "Atom H 1 1 0\n";
  for (const Case& c : cases) {
    if (c.status < 0) continue;
    EXPECT_EXIT(Run(c.text), ExitedWithCode(c.status % 256), c.message) << c.text.substr(0, 80);
  }
  EXPECT_EXIT(Run(atoms + kSilicon), ExitedWithCode(404 % 256), "Maximum number of atoms reached");
}

TEST_F(HostileTest, AHugeSplitDoseStopsAtTenChunks) {
  testing::internal::CaptureStderr();
  Run("DoseSplitting On Dose 1e308 " + kSilicon);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(SimulationCases.Count, 10);
  EXPECT_EQ(SimulationCases.End->Data.DoseSplitting, 0);
}

TEST_F(HostileTest, LongWordsThatAreNoKeywordAreSkipped) {
  Run(std::string(100000, 'x') + " ENERGYENERGYENERGYENERGYENERGY 5 " + kSilicon + "ENERGY 7");
  EXPECT_EQ(SimulationCases.Begin->Data.ENERGY, 7.0);
}
}  // namespace
