// Reading an input file into the keyword fields: every value kind, list capacities,
// case and layer blocks, and the values that cannot be read.
#include <gtest/gtest.h>

#include <sstream>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using ReaderTest = InputTest;

// Integer keywords accept any real notation and drop the fraction toward zero: "2.9" gives 2,
// "-1.7" gives -1 and "2.5e5" gives 250000.
TEST_F(ReaderTest, NumbersAreTruncatedIntoIntegerKeywords) {
  struct Case {
    const char* text;
    int SimulatorParameters::*field;
    int value;
  } cases[] = {
      {"Seed1 1e3", &SimulatorParameters::Seed1, 1000},
      {"Seed2 2.9", &SimulatorParameters::Seed2, 2},
      {"REType -1.7", &SimulatorParameters::REType, -1},
      {"PAUSE +4", &SimulatorParameters::PAUSE, 4},
      {"MaxIterationsPerImplant 2.5e5", &SimulatorParameters::MaxIterationsPerImplant, 250000}};
  for (const Case& c : cases) {
    // Every case shares the fixture's parameters, so the defaults are restored first and no
    // earlier case's value can pass for the one under test.
    parameters.SetDefaults();
    ReadOnly(c.text);
    EXPECT_EQ(parameters.*c.field, c.value) << c.text;
  }
  SimulationCase read = ReadOnly("NumberOfImplants 2.5e3 Miller -1.7");
  EXPECT_EQ(read.NumberOfImplants, 2500);
  EXPECT_EQ(read.Miller, -1);
}

// Booleans accept On/Off, Yes/No and 1/0 in these spellings; a lowercase "yes" ends the process
// with 602, as a case below shows. Reals take ".2" without a leading digit.
TEST_F(ReaderTest, RealsVectorsAndBooleans) {
  SimulationCase read = ReadOnly(
      "ENERGY 5e3 DIR 1 1 -1 ABC 1 1 0 LatticeParameter 5.65 5.65 5.6 XMax 1e3 GhiLimit .2\n"
      "Verbose On Therm Off ASCII Yes PearsonIV 1 FullDoseOutput No ShowDamage 0");
  EXPECT_EQ(read.ENERGY, 5000.0);
  EXPECT_EQ(read.DIR, Vector(1, 1, -1));
  EXPECT_EQ(parameters.ABC, Vector(1, 1, 0));
  EXPECT_EQ(layer.LatticeParameter, Vector(5.65, 5.65, 5.6));
  EXPECT_EQ(layer.XMax, 1e3);
  EXPECT_EQ(parameters.GhiLimit, 0.2);
  EXPECT_EQ(parameters.Verbose, 1);
  EXPECT_EQ(parameters.Therm, 0);
  EXPECT_EQ(parameters.ASCII, 1);
  EXPECT_EQ(parameters.PearsonIV, 1);
  EXPECT_EQ(parameters.FullDoseOutput, 0);
  EXPECT_EQ(parameters.ShowDamage, 0);
}

TEST_F(ReaderTest, TokensMatchExactlyAndOtherWordsAreSkipped) {
  // In this mode only the exact spelling matches: "energy" and "Energy" are skipped along with
  // their values, so only ENERGY 9 is read.
  SimulationCase read = ReadOnly("energy 7 Energy 8 some free text ENERGY 9 more words Tha 7");
  EXPECT_EQ(read.ENERGY, 9.0);
  EXPECT_EQ(read.Tha, 7.0);  // a keyword inside free text reads its value
}

// A bracketed text collects words up to its closing bracket and appends each word with one space.
// The cases show that "]]" and "]end" also close the text, and that a newline separates words just
// as a space does.
TEST_F(ReaderTest, TextsKeepTheirWordsEachFollowedByOneSpace) {
  struct Case {
    const char* text;
    std::string SimulatorParameters::*field;
    const char* value;
  } cases[] = {{"GPPlot[ w lines ]", &SimulatorParameters::GPPlot, "w lines "},
               {"HSTFile[ ]", &SimulatorParameters::HSTFile, ""},
               {"GPInit[ set logscale y ]]", &SimulatorParameters::GPInit, "set logscale y "},
               {"Stopping[ Our\n]end", &SimulatorParameters::Stopping, "Our "},
               {"PreviousDamageFile[ Dsi.in/Amorph1D.dat ]",
                &SimulatorParameters::PreviousDamageFile, "Dsi.in/Amorph1D.dat "}};
  for (const Case& c : cases) {
    parameters.SetDefaults();
    ReadOnly(c.text);
    EXPECT_EQ(parameters.*c.field, c.value) << c.text;
  }
  ReadOnly("EDTFile[ si.edt ]");
  EXPECT_EQ(layer.EDTFile, "si.edt ");
}

// A list ends at its first zero, "-0" included. Integer entries truncate, so 14.7 gives 14, and
// the rest of the list becomes zero. RS0 instead fills its remaining entries with the last value
// read, here 2.0.
TEST_F(ReaderTest, ListsEndAtZeroAndCompleteTheirRemainingEntries) {
  SimulationCase read = ReadOnly("Projectiles 5 14.7 0 RS0 1.9 2.0 0 DoseDistribution 1e14 -0");
  EXPECT_EQ(read.Projectiles, (std::array<int, 10>{5, 14, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read.RS0, (std::array<double, 5>{1.9, 2.0, 2.0, 2.0, 2.0}));
  EXPECT_EQ(read.DoseDistribution[0], 1e14);
  for (int k = 1; k < 10; ++k) EXPECT_EQ(read.DoseDistribution[k], 0.0);
}

TEST_F(ReaderTest, ListsHoldTheirCapacityAndTheNextNumberMustBeZero) {
  SimulationCase read = ReadOnly("Projectiles 1 2 3 4 5 6 7 8 9 10 0 RS0 1 2 3 4 5 0.0");
  EXPECT_EQ(read.Projectiles, (std::array<int, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(read.RS0, (std::array<double, 5>{1, 2, 3, 4, 5}));
  // Projectiles holds 10 entries, and RS0 and DoseDistribution hold 5 each. A full list still
  // needs its closing zero, and one more number ends the process with 601. The test expects 601 %
  // 256, that is 89, because an exit status keeps only its low eight bits.
  EXPECT_EXIT(
      ReadOnly("Projectiles 1 2 3 4 5 6 7 8 9 10 11 0"), ExitedWithCode(601 % 256),
      "# Error: Input::ReadParameters, Projectiles token must end with 0.0\nN_ATOMS = 10\n");
  EXPECT_EXIT(ReadOnly("RS0 1 2 3 4 5 6 0"), ExitedWithCode(601 % 256),
              "RS0 token must end with 0.0\nMAXLAYER = 5\n");
  EXPECT_EXIT(ReadOnly("DoseDistribution 1 2 3 4 5 6 0"), ExitedWithCode(601 % 256),
              "DoseDistribution token must end with 0.0\nMAXLAYER = 5\n");
}

TEST_F(ReaderTest, DoseDistributionLeavesTheEntriesBeyondTheFifth) {
  SimulationCase current;
  current.DoseDistribution.fill(3.0);
  Input input(Write("DoseDistribution 1 2 0"), 1);
  RegisterKeywords(input, parameters, current, layer);
  input.ReadParameters(1);
  // The case is built here so it can be prefilled with 3.0. "1 2 0" then writes only the first
  // five entries: 1, 2 and three zeros, while entries six to ten keep 3.
  EXPECT_EQ(current.DoseDistribution, (std::array<double, 10>{1, 2, 0, 0, 0, 3, 3, 3, 3, 3}));
}

TEST_F(ReaderTest, AnEmptyRs0ListKeepsTheEarlierValuesAndWarns) {
  testing::internal::CaptureStderr();
  // The second "RS0 0" lists nothing, so the 2.1 spread by the first list stays in all five
  // entries, and a warning names the empty list.
  SimulationCase read = ReadOnly("RS0 2.1 0 RS0 0");
  EXPECT_EQ(read.RS0, (std::array<double, 5>{2.1, 2.1, 2.1, 2.1, 2.1}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("RS0 lists no value"), std::string::npos);
}

TEST_F(ReaderTest, SpeciesAppendInInputOrder) {
  // Every Atom appends a species, repeats included, so As stands twice. "Si1" is stored by its
  // first two characters, and Goto counts from 1.
  ReadOnly("Atom As 33 74.92 285 Atom B 5 11.0 519 Atom As 33 74.92 285 Atom Si1 14 28.086 519");
  ASSERT_EQ(AtomSpeciesList.Count, 4);
  const char* symbols[] = {"As", "B", "As", "Si"};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(AtomSpeciesList.Goto(k)->Data.Symbol(), symbols[k - 1]);
  const AtomSpecies& boron = AtomSpeciesList.Goto(2)->Data;
  EXPECT_EQ(boron.Name[1], '\0');
  EXPECT_EQ(boron.Z, 5);
  EXPECT_EQ(boron.W, 11.0);
  EXPECT_EQ(boron.TDebye, 519.0);
  EXPECT_EQ(boron.TAmp, 0.0);
}

TEST_F(ReaderTest, SitesOfBothKinds) {
  // XTal reads a species, a type, three position numbers and one energy. XTal2 reads two species,
  // the fraction of the first, a type, a position and two energies. With XTal, the second species,
  // the second energy and a fraction of 1 repeat the single species.
  ReadOnly("XTal 2 6 0.25 0.25 0.25 15\nXTal2 1 2 0.25 1 0.5 0 0.5 12 18");
  ASSERT_EQ(layer.Sites.Count, 2);
  const XtalSite& one = layer.Sites.Goto(1)->Data;
  EXPECT_EQ(one.Atom1, 2);
  EXPECT_EQ(one.Atom2, 2);
  EXPECT_EQ(one.Fraction, 1.0);
  EXPECT_EQ(one.Type, 6);
  EXPECT_EQ(one.Pos, Vector(0.25, 0.25, 0.25));
  EXPECT_EQ(one.Energy1, 15.0);
  EXPECT_EQ(one.Energy2, 15.0);
  const XtalSite& two = layer.Sites.Goto(2)->Data;
  EXPECT_EQ(two.Atom1, 1);
  EXPECT_EQ(two.Atom2, 2);
  EXPECT_EQ(two.Fraction, 0.25);
  EXPECT_EQ(two.Type, 1);
  EXPECT_EQ(two.Pos, Vector(0.5, 0, 0.5));
  EXPECT_EQ(two.Energy1, 12.0);
  EXPECT_EQ(two.Energy2, 18.0);
}

TEST_F(ReaderTest, PotentialCodesFillOnlyTheOrderGiven) {
  // Only the entry in the order given is set: [5][14] becomes 3 while [14][5] stays 0. Indices 0
  // and 99 are both accepted.
  ReadOnly("SpecificPotential 5 14 3 SpecificPotential 0 99 1");
  EXPECT_EQ(SpecificPotentialTable[5][14], 3);
  EXPECT_EQ(SpecificPotentialTable[14][5], 0);
  EXPECT_EQ(SpecificPotentialTable[0][99], 1);
}

TEST_F(ReaderTest, NextLayerAppendsACopyAndResetsTheCurrentLayer) {
  // NextLayer appends a copy of the current layer, sites included, to Layers. It then restarts the
  // current layer from its defaults: XMax 1e9, Amorphous 0 and an empty EDTFile. The keywords
  // after it fill this fresh layer.
  ReadOnly(
      "Amorphous 2 XMax 100 XTal 1 1 0 0 0 15 EDTFile[ a ] NextLayer XMin 100 XTal 2 6 0 0 0 15");
  ASSERT_EQ(Layers.Count, 1);
  const Layer& first = Layers.Begin->Data;
  EXPECT_EQ(first.Amorphous, 2);
  EXPECT_EQ(first.XMax, 100.0);
  EXPECT_EQ(first.EDTFile, "a ");
  ASSERT_EQ(first.Sites.Count, 1);
  EXPECT_EQ(first.Sites.Begin->Data.Atom1, 1);
  EXPECT_EQ(layer.Amorphous, 0);
  EXPECT_EQ(layer.XMin, 100.0);
  EXPECT_EQ(layer.XMax, 1e9);
  EXPECT_EQ(layer.EDTFile, "");
  ASSERT_EQ(layer.Sites.Count, 1);
  EXPECT_EQ(layer.Sites.Begin->Data.Atom1, 2);
}

TEST_F(ReaderTest, CasesCarryTheirValuesAcrossNextSimulation) {
  // NextSimulation appends a copy of the current case, then goes on editing the same case, so
  // ENERGY, Dose and Temperature carry over. A new Projectiles list replaces the old one entirely,
  // zeroing the 14. The stored copy does not see the later Tha.
  SimulationCase last = ReadOnly(
      "Projectiles 5 14 0 ENERGY 3000 Dose 1e15 Temperature 77 NextSimulation Projectiles 7 0 Tha "
      "7");
  ASSERT_EQ(SimulationCases.Count, 1);
  const SimulationCase& first = SimulationCases.Begin->Data;
  EXPECT_EQ(first.Projectiles[1], 14);
  EXPECT_EQ(first.Tha, 0.0);
  EXPECT_EQ(last.Projectiles, (std::array<int, 10>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(last.ENERGY, 3000.0);
  EXPECT_EQ(last.Dose, 1e15);
  EXPECT_EQ(last.Temperature, 77.0);
  EXPECT_EQ(last.Tha, 7.0);
}

// The end of the file appends the open layer and the open case even when nothing was read. So an
// empty file gives one of each, and a trailing NextSimulation gives two cases.
TEST_F(ReaderTest, TheEndOfTheFileClosesTheLayerAndTheCase) {
  struct Case {
    const char* text;
    int layers, cases;
  } cases[] = {{"", 1, 1},
               {"just words", 1, 1},
               {"ENERGY 7 NextSimulation", 1, 2},
               {"XTal 2 6 0 0 0 15 NextLayer", 2, 1},
               {"ENERGY 7 NextSimulation ENERGY 8", 1, 2}};
  for (const Case& c : cases) {
    Reset();
    SimulationCase current;
    Input input(Write(c.text), 1);
    RegisterKeywords(input, parameters, current, layer);
    input.ReadParameters(0);
    EXPECT_EQ(Layers.Count, c.layers) << c.text;
    EXPECT_EQ(SimulationCases.Count, c.cases) << c.text;
  }
  // After the loop the lists hold the last text's two cases: the one closed at NextSimulation and
  // the one closed by the end of the file.
  EXPECT_EQ(SimulationCases.Begin->Data.ENERGY, 7.0);
  EXPECT_EQ(SimulationCases.End->Data.ENERGY, 8.0);
}

TEST_F(ReaderTest, AWordKeywordTakesOneWord) {
  std::string word = "old";
  Input input(Write("Name first second"), 1);
  // A WORD keyword with room for 8 characters takes only the next word, and "second" is skipped as
  // free text. ReadParameters returns the number of keywords read, here 1.
  input.Add(Keyword("Name", ValueKind::WORD, TextField{&word, 8}));
  EXPECT_EQ(input.ReadParameters(1), 1);
  EXPECT_EQ(word, "first");
  // Write replaces the text of the file this input already names, so the second read sees
  // "ninecharx". Its 9 characters exceed the room of 8 and end the process with 600.
  Write("Name ninecharx");
  EXPECT_EXIT(input.ReadParameters(1), ExitedWithCode(600 % 256), "Name text is longer than 8");
}

TEST_F(ReaderTest, CaseInsensitiveModeIgnoresAsciiCase) {
  SimulationCase current;
  Input input(Write("energy 7 seed1 99"), 0);
  RegisterKeywords(input, parameters, current, layer);
  EXPECT_EQ(input.ReadParameters(1), 2);
  EXPECT_EQ(current.ENERGY, 7.0);
  EXPECT_EQ(parameters.Seed1, 99);
}

// A value that cannot be read ends the process with 600 naming the line of the word and
// the keyword; before, the reading stopped there with a warning and the rest of the
// file was lost (seeds, result names) in a run that ended with 0.
TEST_F(ReaderTest, AValueThatCannotBeReadEndsTheProcessWith600NamingItsLine) {
  struct Case {
    const char* text;
    const char* message;  // after "# Error: Input::ReadParameters, case.in line "
  } cases[] = {
      {"NumberOfImplants 2OO Seed1 5",
       "1: the value of NumberOfImplants cannot be read from \"2OO\""},
      {"ENERGY nan Seed1 5", "1: the value of ENERGY cannot be read from \"nan\""},
      {"ENERGY 1e400 Seed1 5", "1: the value of ENERGY cannot be read from \"1e400\""},
      {"DIR 1 0\nx Seed1 5", "2: the value of DIR cannot be read from \"x\""},
      {"Atom Si 14 heavy 519 Seed1 5", "1: the value of Atom cannot be read from \"heavy\""},
      {"XTal 1 1.5 0 0 0 15 Seed1 5", "1: the value of XTal cannot be read from \"1.5\""},
      {"# diamond\nXTal 2 6 1/4 1/4 1/4 15\nSeed1 5",
       "2: the value of XTal cannot be read from \"1/4\""},
      {"Projectiles 5 14 Seed1 5", "1: the value of Projectiles cannot be read from \"Seed1\""},
      {"Dose = 1e14", "1: the value of Dose cannot be read from \"=\""},
      {"Seed2 7\nSeed1\n\n", "2: the value of Seed1 cannot be read at the end of the file"},
      {"Seed2 7 Verbose # On", "1: the value of Verbose cannot be read at the end of the file"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(ReadOnly(c.text), ExitedWithCode(600 % 256),
                std::string("^# Error: Input::ReadParameters, case.in line ") + c.message + "\n$")
        << c.text;
}

// A skipped word that resembles a keyword draws one warning for each time it stands in
// the file, with its line and the keyword meant; comments and free text draw none.
// Before, these ran silently at the defaults.
TEST_F(ReaderTest, WordsThatResembleAKeywordDrawOneWarningEach) {
  const std::string text =
      "# energy 5 and NumberOfImplant 2 in a comment are no words\n"
      "energy 10000\n"
      "Dose=1e14 NumberOfImplant 20\r\n"
      "Boron at 10 keV into silicon, tilted as implanters do\n"
      "\n"
      "Temperature 300 # was ENERGY 2000\n"
      "energy 10000 HSTFile B_Si. ]\n";
  const std::string warnings =
      "# Warning: case.in line 2: \"energy\" is not a keyword (ENERGY?); it is skipped\n"
      "# Warning: case.in line 3: \"Dose=1e14\" is not a keyword (Dose?); it is skipped\n"
      "# Warning: case.in line 3: \"NumberOfImplant\" is not a keyword (NumberOfImplants?); it "
      "is skipped\n"
      "# Warning: case.in line 7: \"energy\" is not a keyword (ENERGY?); it is skipped\n"
      "# Warning: case.in line 7: \"HSTFile\" is not a keyword (HSTFile[?); it is skipped\n";
  testing::internal::CaptureStderr();
  SimulationCase read = ReadOnly(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings);
  // Each misspelled keyword was skipped, so ENERGY, Dose and NumberOfImplants keep the defaults
  // 200, 1e13 and 10; only Temperature 300 was read.
  EXPECT_EQ(read.ENERGY, 200.0);
  EXPECT_EQ(read.Dose, 1e13);
  EXPECT_EQ(read.NumberOfImplants, 10);
  EXPECT_EQ(read.Temperature, 300.0);

  // The slaves read silently; so does the case-insensitive mode, where "energy" matches.
  Reset();
  testing::internal::CaptureStderr();
  ReadOnly(text, InputWarnings::Silent);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A word with a keyword's shape but like none of them is named when a number follows it
// on its line, as a value it was meant to take; sentences of free text draw nothing.
// Before, "Tilt 7 Twist 22" ran at 0 degrees and "Ions 5000" ran 10 ions without a word.
TEST_F(ReaderTest, AKeywordShapedWordBeforeANumberDrawsAWarningFreeTextNone) {
  // In this paragraph every capitalized word is followed by another word, ends its line, or, like
  // "Figure", is followed by "3a", which is no number. Words that do precede numbers, such as
  // "tilted 7", start with a lowercase letter.
  const std::string paragraph =
      "Boron at 10 keV into silicon, tilted 7 degrees\n"
      "Boron was implanted at 10 keV into a silicon wafer tilted 7 degrees and twisted 22\n"
      "degrees off its normal, so that few ions would reach the channels of the crystal. The\n"
      "beam current was about 2 mA, and the wafers were annealed for 10 s at 1050 C\n"
      "afterwards. SIMS profiles taken at the fab show a peak near 35 nm and a channeling\n"
      "tail down to 150 nm, as Figure 3a of the report shows.\n";
  testing::internal::CaptureStderr();
  ReadOnly(paragraph);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  Reset();
  const std::string text =
      "Tilt 7 Twist 22\n"
      "Ions 5000\n"
      "Ions\n"
      "5000 Ions  # a number on the next line, or before the word, is no value of it\n"
      "Wafer_2 -1.5e3 Boron B 7 Implant_Angle 7.0\n";
  const std::string warnings =
      "# Warning: case.in line 1: \"Tilt\" is not a keyword; it is skipped\n"
      "# Warning: case.in line 1: \"Twist\" is not a keyword; it is skipped\n"
      "# Warning: case.in line 2: \"Ions\" is not a keyword; it is skipped\n"
      "# Warning: case.in line 5: \"Wafer_2\" is not a keyword; it is skipped\n"
      "# Warning: case.in line 5: \"B\" is not a keyword; it is skipped\n"
      "# Warning: case.in line 5: \"Implant_Angle\" is not a keyword; it is skipped\n";
  testing::internal::CaptureStderr();
  const SimulationCase read = ReadOnly(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings);
  EXPECT_EQ(read.NumberOfImplants, 10);

  Reset();
  testing::internal::CaptureStderr();
  ReadOnly(text, InputWarnings::Silent);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The bundled example and the inputs of the test support are read without a warning.
TEST_F(ReaderTest, TheBundledExampleDrawsNoWarning) {
  testing::internal::CaptureStderr();
  ReadOnly(Contents(KESTRANE_SOURCE_DIR "/examples/boron_silicon.in"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(parameters.Seed1, 1802);
}

// Status 602 marks a boolean in none of the accepted spellings. 600 covers unclosed texts,
// integers beyond 32 bits and symbols that are not a capital followed by at most two characters.
// "4294967297" is 2^32 + 1, whose low 32 bits read as 1, yet it must be refused. The patterns are
// regular expressions, so parentheses are escaped.
TEST_F(ReaderTest, SyntaxErrorsEndTheProcessWithTheirStatus) {
  struct Case {
    const char* text;
    int status;
    const char* message;
  } cases[] = {
      {"Verbose yes", 602, "# Boolean error \\(Verbose\\) in: case.in\n"},
      {"GPPlot[ w lines", 600, "# Error: Input::ReadParameters, Incomplete string in case.in\n"},
      {"HSTFile[", 600, "Incomplete string in case.in"},
      {"NumberOfImplants 3e9", 600, "NumberOfImplants value \"3e9\" does not fit a 32-bit integer"},
      {"Seed1 -2147483649", 600, "Seed1 value \"-2147483649\" does not fit a 32-bit integer"},
      {"Projectiles 5e9 0", 600, "Projectiles entry .* does not fit a 32-bit integer"},
      {"Atom Si 99999999999 28 519", 600, "Atom atomic number \"99999999999\" does not fit"},
      {"XTal 4294967297 1 0 0 0 15", 600, "XTal species or type \"4294967297\" does not fit"},
      {"Atom si 14 28 519", 600, "the symbol \"si\" must have 1 to 3 characters"},
      {"Atom Sill 14 28 519", 600, "the symbol \"Sill\" must have 1 to 3 characters"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(ReadOnly(c.text), ExitedWithCode(c.status % 256), c.message) << c.text;
}

TEST_F(ReaderTest, TextsLongerThanTheirFieldAreRefused) {
  // The unclosed text gathers "name " plus 200 copies of "ENERGY " and "5 ", 1805 characters in
  // all. It passes the room of 255 long before its late "]", and the message asks whether the
  // bracket is missing.
  std::string longWord(300, 'x');
  std::string model(80, 'm');
  std::string unclosed = "HSTFile[ name";
  for (int k = 0; k < 200; ++k) unclosed += " ENERGY 5";
  EXPECT_EXIT(ReadOnly("GPInit[ " + longWord + " ]"), ExitedWithCode(600 % 256),
              "GPInit\\[ text is longer than 255 characters");
  EXPECT_EXIT(ReadOnly("Stopping[ " + model + " ]"), ExitedWithCode(600 % 256),
              "Stopping\\[ text is longer than 79 characters");
  EXPECT_EXIT(ReadOnly(unclosed + " ]"), ExitedWithCode(600 % 256),
              "HSTFile\\[ text is longer than 255 characters \\(is its \"]\" missing\\?\\)");
  ReadOnly("Stopping[ " + std::string(78, 'm') + " ]");  // 78 characters and the space fit
  EXPECT_EQ(parameters.Stopping.size(), 79u);
}
}  // namespace

namespace {
// Dump writes " Filename : ", the name and a blank line, then each of the 77 registered keywords
// as its name, " = " and its value. The output ends with three newlines.
TEST_F(InputTest, DumpShowsTheFileNameAndEveryKeywordWithXTal2) {
  SimulationCase current;
  Input input(Write("XTal2 1 2 0.5 1 0 0 0 15 12"), 1);
  RegisterKeywords(input, parameters, current, layer);
  input.ReadParameters(1);
  std::ostringstream out;
  Dump(out, input);
  std::string text = out.str();
  EXPECT_EQ(text.substr(0, 22), " Filename : case.in\n\n ");
  EXPECT_EQ(input.Keywords.Count, 77);
  for (auto* node = input.Keywords.Begin; node; node = node->Next)
    EXPECT_NE(text.find(node->Data.Name + " = "), std::string::npos) << node->Data.Name;
  // The XTal2 fraction 0.5 shows as 50.00% for each of the two species, followed by the name of
  // type 1.
  EXPECT_NE(text.find("XTal2 = \n     Atom 1 (50.00%)/2 (50.00%) : PRIMITIVE"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}
}  // namespace
