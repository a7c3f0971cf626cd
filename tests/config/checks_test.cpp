// The checks of a completed run description: each refused input ends at start-up with
// its message and status, before any table is built.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using ChecksTest = InputTest;

// A layer with basis sites that the checks accept, added to each case so that it fails only on the
// part under test.
const std::string kSilicon = "XTal 2 6 0 0 0 15\n";

TEST_F(ChecksTest, RefusedInputsEndWithTheirMessageAndStatus) {
  struct Case {
    // The whole input text handed to Run.
    std::string text;
    // The exit status expected; a process keeps only its low 8 bits, so the test compares status %
    // 256 (504 → 248, 600 → 88).
    int status;
    // A regular expression, so the parentheses, plus signs and brackets in the messages are
    // escaped.
    const char* message;
  } cases[] = {
      {"XTal 3 6 0 0 0 15", 504, "layer 1, site 1: species 3 outside 1 to 2"},
      {"XTal2 1 7 0.5 6 0 0 0 15 15", 504, "layer 1, site 1: species 7 outside 1 to 2"},
      {"XMax 10 " + kSilicon + "NextLayer XMin 10 XTal 3 6 0 0 0 15", 504,
       "layer 2, site 1: species 3 outside 1 to 2"},
      {"Projectiles 3 0 " + kSilicon, 504, "case 1: projectile species 3 outside 1 to 2"},
      {"", 504, "no layer has basis sites"},
      {"NextLayer NextLayer", 504, "no layer has basis sites"},
      {"NextLayer " + kSilicon, 504, "layer 1 has no basis sites"},
      {"XMax 10 " + kSilicon + "NextLayer XMin 10 Amorphous 2", 504, "layer 2 has no basis sites"},
      {"XMax 10 " + kSilicon + "NextLayer XMin 20 " + kSilicon, 504,
       "layer 2 starts at XMin = 20 but the layer above ends at XMax = 10"},
      {"XMax 30 " + kSilicon + "NextLayer XMin 20 " + kSilicon, 504,
       "layer 2 starts at XMin = 20 but the layer above ends at XMax = 30"},
      {"XMin 10 XMax 10 " + kSilicon, 504, "layer 1 has XMin = 10 not below XMax = 10"},
      {"NextSimulation DIR 0 0 0 " + kSilicon, 504, "case 2: DIR is the null vector"},
      {"ENERGY 8.3e6 " + kSilicon, 504, "case 1: a projectile atom starts with up to 8.3e\\+06 eV"},
      {"ENERGY 8e6 EnergySpread 1 EnergyPercentage 10 " + kSilicon, 504,
       "a projectile atom starts with up to 8.4e\\+06 eV \\(ENERGY plus half the width"},
      {"ENERGY 8e6 EnergySpread 1 EnergySigma 1e6 " + kSilicon, 504,
       "a projectile atom starts with up to 8.5e\\+06 eV"},
      // A Gaussian spread reaches five standard deviations above the case energy.
      {"ENERGY 7e6 EnergySpread 2 EnergyPercentage 5 " + kSilicon, 504,
       "starts with up to 8.75e\\+06 eV \\(ENERGY plus 5 standard"},
      {"ENERGY 1e6 NextSimulation ENERGY 8e6 EnergySpread 2 EnergySigma 1e5 " + kSilicon, 504,
       "case 2: a projectile atom starts with up to 8.5e\\+06 eV"},
      {"ENERGY 1000 EnergySpread 1 EnergySigma 2000 " + kSilicon, 504,
       "case 1: the uniform energy spread reaches down to 0 eV, not above 0"},
      {"ENERGY 1000 EnergySpread 2 EnergySigma 1001 " + kSilicon, 504,
       "case 1: the Gaussian energy spread \\(EnergySpread 2\\) has the standard deviation "
       "EnergySigma 1001 eV, larger than ENERGY 1000 eV"},
      {"HSTFile[ a/b ] " + kSilicon, 600, "HSTFile\\[ must not hold"},
      {"HSTFile[ a\"b ] " + kSilicon, 600, "HSTFile\\[ must not hold"},
      {"HSTFile[ a\\b ] " + kSilicon, 600, "HSTFile\\[ must not hold"},
      {"HSTFile[ a\x01 ] " + kSilicon, 600, "HSTFile\\[ must not hold"},
  };
  for (const Case& c : cases) {
    // Each case runs in a death-test child, so one refusal does not end the others; the output
    // must begin with "# Error: ", a name of letters and colons, and a comma.
    EXPECT_EXIT(Run(c.text), ExitedWithCode(c.status % 256),
                std::string("^# Error: [A-Za-z:]+, .*") + c.message)
        << c.text;
  }
  // Nothing was created for a refused input.
  EXPECT_FALSE(std::filesystem::exists("Dcase.in"));
}

// Each boundary value just inside a refused one. A uniform spread of EnergySigma 1999 on 1000 eV
// reaches down to 1000 - 999.5 = 0.5 eV, where 2000 reached 0. A Gaussian sigma equal to ENERGY
// passes where 1001 failed. Sigma 5e4 on 8e6 reaches 8.25e6, where 1e5 reached 8.5e6.
TEST_F(ChecksTest, TheLimitsThemselvesAreAccepted) {
  struct Case {
    std::string text;
  } cases[] = {
      {"XTal2 1 2 0 6 0 0 0 15 15 XTal2 1 2 1 6 0.25 0.25 0.25 15 15"},
      {"Projectiles 1 2 1 2 1 2 1 2 1 2 0 " + kSilicon},
      {"InteractionRadius 4.999 NumberOfImplants 0 " + kSilicon},
      // A molecule shares the energy by mass: each atom stays within the tables.
      {"ENERGY 1.1e7 Projectiles 1 2 0 " + kSilicon},
      {"ENERGY 8e6 EnergySpread 2 EnergySigma 5e4 " + kSilicon},
      {"ENERGY 1000 EnergySpread 1 EnergySigma 1999 " + kSilicon},
      {"ENERGY 1000 EnergySpread 2 EnergySigma 1000 " + kSilicon},
      {"XMax 10 " + kSilicon + "NextLayer XMin 10 XMax 20 " + kSilicon +
       "NextLayer XMin 20 XMax 30 " + kSilicon + "NextLayer XMin 30 XMax 40 " + kSilicon +
       "NextLayer XMin 40 " + kSilicon},
      {"Atom B 5 11 519 Atom U 99 238 200 XTal 2 1 0 0 0 15"},
  };
  for (const Case& c : cases) {
    // Clears the state of the previous case before the next Run.
    Reset();
    // Not under EXPECT_EXIT, so any refusal here ends the test process and fails it.
    Run(c.text);
    SUCCEED() << c.text;
  }
}

// Ten species are defined, yet a projectile species may only be 1 to 9: 9 is accepted and 10
// refused.
TEST_F(ChecksTest, ProjectilesMustFitTheNinePerSpeciesSlots) {
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += "Atom Si 14 28.086 519\n";
  Run(ten + "Projectiles 9 0 " + kSilicon);
  // Clears the accepted run before the refused one.
  Reset();
  EXPECT_EXIT(Run(ten + "Projectiles 10 0 " + kSilicon), ExitedWithCode(504 % 256),
              "case 1: projectile species 10 outside 1 to 9");
}

TEST_F(ChecksTest, AtMostFiveLayers) {
  // Six layers, 10 deep each, every XMin equal to the XMax above, so only their number is refused.
  std::string six = "XMax 10 " + kSilicon;
  // k = 1 to 5 adds five layers after the first, from XMin 10 to XMax 60.
  for (int k = 1; k < 6; ++k)
    six += "NextLayer XMin " + std::to_string(10 * k) + " XMax " + std::to_string(10 * k + 10) +
           " " + kSilicon;
  EXPECT_EXIT(Run(six), ExitedWithCode(504 % 256),
              "6 layers with basis sites, at most MAXLAYER = 5");
}

TEST_F(ChecksTest, TheInputArgumentMustNameAReadableRegularFile) {
  char program[] = "kestrane";
  char missing[] = "missing.in";
  char here[] = ".";
  // One character over the 255 allowed.
  std::string longName(256, 'n');
  // Argument vectors end with a null pointer; with only the program name, no input file is named.
  char* none[] = {program, nullptr};
  char* absent[] = {program, missing, nullptr};
  // A directory is refused with the same message as a missing file.
  char* directory[] = {program, here, nullptr};
  char* tooLong[] = {program, longName.data(), nullptr};
  // The status 300 is compared as 300 % 256 = 44.
  EXPECT_EXIT(ReadInputFile(parameters, layer, 1, none, InputWarnings::Shown),
              ExitedWithCode(300 % 256), "^# Error, I do not known the name of input file.\n$");
  EXPECT_EXIT(ReadInputFile(parameters, layer, 2, absent, InputWarnings::Shown),
              ExitedWithCode(300 % 256),
              "^# Error: Input::ReadParameters, Can't open missing.in\n$");
  EXPECT_EXIT(ReadInputFile(parameters, layer, 2, directory, InputWarnings::Shown),
              ExitedWithCode(300 % 256), "^# Error: Input::ReadParameters, Can't open \\.\n$");
  EXPECT_EXIT(ReadInputFile(parameters, layer, 2, tooLong, InputWarnings::Shown),
              ExitedWithCode(300 % 256),
              "^# Error: ReadInputFile, the input file name is longer than 255 characters\n$");
}
}  // namespace
