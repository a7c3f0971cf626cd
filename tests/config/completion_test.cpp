// The completion of a run description: default species, the second wafer axis, the
// thermal amplitudes, dose splitting, the output directory and the trimmed histogram
// name; and the byte-exact parameter echo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <locale>

#include "config/input_support.h"
#include "target/thermal.h"

namespace {
using ::testing::ExitedWithCode;
using CompletionTest = InputTest;

// Two silicon sites of species 2, the default Si.
const std::string kSilicon = "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n";

// Returns the k-th simulation case, counting from 1 as the list's Goto does in every loop below.
const SimulationCase& CaseAt(int k) { return SimulationCases.Goto(k)->Data; }

// With no Atom entry the run supplies two species, boron as 1 and silicon as 2, so the sites of
// kSilicon (species 2) are silicon. Completion also fills in the thermal amplitudes from W and
// TDebye.
TEST_F(CompletionTest, WithoutAtomEntriesTheSpeciesAreBoronAndSilicon) {
  Run(kSilicon);
  ASSERT_EQ(AtomSpeciesList.Count, 2);
  const AtomSpecies& boron = AtomSpeciesList.Goto(1)->Data;
  const AtomSpecies& silicon = AtomSpeciesList.Goto(2)->Data;
  EXPECT_EQ(boron.Symbol(), "B");
  EXPECT_EQ(boron.Z, 5);
  EXPECT_EQ(boron.W, 11.0);
  EXPECT_EQ(silicon.Symbol(), "Si");
  EXPECT_EQ(silicon.Z, 14);
  EXPECT_EQ(silicon.W, 28.086);
  EXPECT_EQ(silicon.TDebye, 519.0);
  EXPECT_NEAR(boron.TAmp, 0.1262, 0.00005);
  EXPECT_NEAR(silicon.TAmp, 0.0790, 0.00005);
  // The silicon amplitude is also expected in the shared ThermalTable at offset ThermalQuantiles +
  // 2.
  EXPECT_EQ(ThermalTable[ThermalQuantiles + 2], silicon.TAmp);
}

// Amplitudes follow the temperature of the last case. Here 20 K is overridden by 0 K, which still
// leaves a nonzero 0.0500. Therm Off sets them to exactly zero.
TEST_F(CompletionTest, TheThermalAmplitudesFollowTheLastCaseAndTherm) {
  Run(kSilicon + "Temperature 20 NextSimulation Temperature 0");
  EXPECT_EQ(parameters.Temperature, 0.0);
  EXPECT_NEAR(AtomSpeciesList.Goto(2)->Data.TAmp, 0.0500, 0.00005);
  Reset();
  Run(kSilicon + "Therm Off");
  EXPECT_EQ(AtomSpeciesList.Goto(2)->Data.TAmp, 0.0);
}

// Ten Atom entries (Sa to Sj) fill the list, and an eleventh ends the process. The status is
// compared modulo 256 because a process exit status keeps only its low 8 bits, so 404 arrives as
// 148.
TEST_F(CompletionTest, AtMostTenSpecies) {
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += std::string("Atom S") + char('a' + k) + " 14 28.086 519\n";
  Run(ten + kSilicon);
  EXPECT_EQ(AtomSpeciesList.Count, 10);
  EXPECT_EXIT(Run(ten + "Atom B 5 11 519\n" + kSilicon), ExitedWithCode(404 % 256),
              "^Maximum number of atoms reached. Please recompile.\n$");
}

// Without FLAT, the second axis is derived from ABC: no ABC gives (0,1,0) and ABC 1 1 0 gives
// (0,0,1). An explicit FLAT is kept as given. ABC 0 0 1 without FLAT ends with status 500.
TEST_F(CompletionTest, TheSecondWaferAxisIsCompletedForTheUsualFirstAxes) {
  struct Case {
    const char* text;
    Vector flat;
  } cases[] = {{"", Vector(0, 1, 0)},
               {"ABC 1 1 0", Vector(0, 0, 1)},
               {"ABC 0 0 1 FLAT 1 0 0", Vector(1, 0, 0)},
               {"FLAT 0 0 -1", Vector(0, 0, -1)}};
  for (const Case& c : cases) {
    Reset();
    Run(kSilicon + c.text);
    EXPECT_EQ(parameters.FLAT, c.flat) << c.text;
  }
  Reset();
  EXPECT_EXIT(Run(kSilicon + "ABC 0 0 1"), ExitedWithCode(500 % 256),
              "^# Error: You must define de Y axe with FLAT token\n$");
}

// With DoseSplitting On, the dose is cut into automatic chunks of 1e14, 1e15 and so on, each with
// splitting 1. A final remainder chunk with splitting 0 follows. For 1e16 the chunks are 1e14 and
// 1e15, then 1e16 - 1.1e15 = 8.9e15. When a given distribution exactly uses up the dose (1e14 +
// 2e14 = 3e14), no remainder chunk is added and the last step gets splitting 0. A dose of exactly
// 1e14 stays a single unsplit case.
TEST_F(CompletionTest, SplitDosesBecomeChainedChunks) {
  struct Chunk {
    double dose;
    int splitting;
  };
  struct Case {
    const char* text;
    std::vector<Chunk> chunks;
  } cases[] = {
      {"Dose 1e16 DoseSplitting On", {{1e14, 1}, {1e15, 1}, {8.9e15, 0}}},
      {"Dose 5e14 DoseSplitting On", {{1e14, 1}, {4e14, 0}}},
      {"Dose 1e15 DoseSplitting On DoseDistribution 1e14 2e14 0",
       {{1e14, 1}, {2e14, 1}, {7e14, 0}}},
      {"Dose 3e14 DoseSplitting On DoseDistribution 1e14 2e14 0", {{1e14, 1}, {2e14, 0}}},
      {"Dose 1e14 DoseSplitting On", {{1e14, 0}}},
      {"Dose 2e13 NextSimulation Dose 2e14 DoseSplitting On NextSimulation DoseSplitting Off Dose "
       "3e13",
       {{2e13, 0}, {1e14, 1}, {1e14, 0}, {3e13, 0}}},
  };
  for (const Case& c : cases) {
    Reset();
    Run(kSilicon + c.text);
    // ASSERT stops this test before chunks[k - 1] could be indexed past the vector's end.
    ASSERT_EQ(SimulationCases.Count, static_cast<int>(c.chunks.size())) << c.text;
    for (int k = 1; k <= SimulationCases.Count; ++k) {
      EXPECT_DOUBLE_EQ(CaseAt(k).Dose, c.chunks[k - 1].dose) << c.text << " chunk " << k;
      EXPECT_EQ(CaseAt(k).DoseSplitting, c.chunks[k - 1].splitting) << c.text << " chunk " << k;
    }
  }
}

// Each chunk's DoseDistribution lists the chunk doses up to and including its own. Chunk 1 holds
// 1e14 followed by 0, chunk 2 adds 1e15 at index 1, and chunk 3 adds 8.9e15 at index 2.
TEST_F(CompletionTest, ChunksRecordTheAutomaticDosesMadeSoFar) {
  Run(kSilicon + "Dose 1e16 DoseSplitting On");
  EXPECT_EQ(CaseAt(1).DoseDistribution[0], 1e14);
  EXPECT_EQ(CaseAt(1).DoseDistribution[1], 0.0);
  EXPECT_EQ(CaseAt(2).DoseDistribution[1], 1e15);
  EXPECT_EQ(CaseAt(3).DoseDistribution[2], 8.9e15);
}

// 1e19 splits into the five automatic doses 1e14 through 1e18, which sum to 1.1111e18. The
// remainder 8.8889e18 ends that chain with splitting 0, and the unsplit 1e13 case follows as the
// seventh.
TEST_F(CompletionTest, TheLargestDoseEndsItsChainBeforeTheNextCase) {
  Run(kSilicon + "Dose 1e19 DoseSplitting On NextSimulation DoseSplitting Off Dose 1e13");
  ASSERT_EQ(SimulationCases.Count, 7);
  const double automatic[] = {1e14, 1e15, 1e16, 1e17, 1e18};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(CaseAt(k).Dose, automatic[k - 1]) << k;
    EXPECT_EQ(CaseAt(k).DoseSplitting, 1) << k;
  }
  EXPECT_DOUBLE_EQ(CaseAt(6).Dose, 1e19 - 1.1111e18);
  EXPECT_EQ(CaseAt(6).DoseSplitting, 0);
  EXPECT_EQ(CaseAt(7).Dose, 1e13);
}

// A split dose below the first chunk (5e13 < 1e14) fails. So does a given distribution whose sum
// exceeds the dose (5e14 + 6e14 = 1.1e15 > 1e15). Both end with 501.
TEST_F(CompletionTest, DoseErrorsEndWithStatus501) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Dose 5e13 DoseSplitting On", "^# Error: Dose distribution greater than specified Dose\n$"},
      {"Dose 1e15 DoseSplitting On DoseDistribution 5e14 6e14 0",
       "^# Error: Dose distribution greater than specified Dose\n$"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(Run(kSilicon + c.text), ExitedWithCode(501 % 256), c.message) << c.text;
}

// The directory is "D" plus the input's base name and is created in the working directory, not
// beside the input: runs/si.in gives Dsi.in.
TEST_F(CompletionTest, TheOutputDirectoryIsNamedAfterTheInputFile) {
  std::filesystem::create_directory("runs");
  Run(kSilicon, "runs/si.in");
  EXPECT_EQ(OutputDir, "Dsi.in");
  EXPECT_TRUE(std::filesystem::is_directory("Dsi.in"));
  EXPECT_TRUE(std::filesystem::is_regular_file("Dsi.in/Parameters.out"));
  // A second process of the run finds the directory and rewrites the echo.
  std::string first = Contents("Dsi.in/Parameters.out");
  Reset();
  Run(kSilicon, "si.in");
  EXPECT_EQ(Contents("Dsi.in/Parameters.out"), first);
  // Nothing but the echo is left in the directory: no temporary file.
  int entries = 0;
  // exists() adds 1 for each entry found, so the count is the number of entries.
  for (auto& entry : std::filesystem::directory_iterator("Dsi.in")) entries += entry.exists();
  EXPECT_EQ(entries, 1);
}

// Spaces, a semicolon, $(...) and quotes stay literal parts of the directory name. No command
// runs, so no file named pwned appears.
TEST_F(CompletionTest, AnInputNameWithShellCharactersIsOnlyAName) {
  const std::string name = "a b;touch pwned$(id)'\".in";
  Run(kSilicon, name);
  EXPECT_TRUE(std::filesystem::is_regular_file("D" + name + "/Parameters.out"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A regular file already named Dsi.in stops the run with status 301 and the path in the message.
TEST_F(CompletionTest, SomethingElseInPlaceOfTheOutputDirectoryIsAnError) {
  Write("not a directory", "Dsi.in");
  EXPECT_EXIT(
      Run(kSilicon, "si.in"), ExitedWithCode(301 % 256),
      "^# Error: ReadInputFile, Can't create the output directory Dsi.in: not a directory\n$");
}

// A directory occupies the echo's path. The run only prints the message and continues through
// completion, so the histogram name is still trimmed afterwards.
TEST_F(CompletionTest, AnEchoThatCannotBeWrittenOnlyWarns) {
  std::filesystem::create_directory("Dsi.in");
  std::filesystem::create_directory("Dsi.in/Parameters.out");  // rename cannot replace it
  testing::internal::CaptureStderr();
  Run(kSilicon, "si.in");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Input::WriteParameters, Can't open Dsi.in/Parameters.out\n");
  EXPECT_EQ(parameters.HSTFile, "Histo1D.");
}

// The echo keeps the trailing blank of the HSTFile text ("Histo1D. "), while the parameter is
// trimmed once the echo is written. An empty text "HSTFile[ ]" trims to "".
TEST_F(CompletionTest, TheHistogramNameLosesItsTrailingSpaceAfterTheEcho) {
  Run(kSilicon);
  EXPECT_EQ(parameters.HSTFile, "Histo1D.");
  EXPECT_NE(Contents("Dcase.in/Parameters.out").find("HSTFile[ =          Histo1D. \n"),
            std::string::npos);
  Reset();
  Run(kSilicon + "HSTFile[ ]");
  EXPECT_EQ(parameters.HSTFile, "");
}

// The trailing NextLayer opens a third, siteless layer that completion removes. This leaves two
// layers, the second holding the one XTal 1 site.
TEST_F(CompletionTest, TheEmptyLayerAfterAFinalNextLayerIsDropped) {
  Run("XMax 50 " + kSilicon + "NextLayer XMin 50 XTal 1 1 0 0 0 10 NextLayer");
  ASSERT_EQ(Layers.Count, 2);
  EXPECT_EQ(Layers.Goto(1)->Data.XMax, 50.0);
  EXPECT_EQ(Layers.Goto(2)->Data.XMin, 50.0);
  EXPECT_EQ(Layers.Goto(2)->Data.Sites.Count, 1);
}

// The input and the reference echo come from the source tree. Naming the input small.in makes the
// echo land in Dsmall.in.
class ParameterEcho : public InputTest {
 protected:
  std::string Expected() {
    return Contents(std::string(KESTRANE_SOURCE_DIR) + "/tests/config/data/echo.Parameters.out");
  }
  void RunExample() {
    Run(Contents(std::string(KESTRANE_SOURCE_DIR) + "/tests/config/data/echo.in"), "small.in");
  }
};

TEST_F(ParameterEcho, IsByteExact) {
  RunExample();
  EXPECT_EQ(Contents("Dsmall.in/Parameters.out"), Expected());
}

// A decimal comma in the environment changes neither the reading nor the echo.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits separated by '.', so a stream using this facet would write 5000 as
  // 5.000.
  std::string do_grouping() const override { return "\3"; }
};

// Both the C++ global locale (the comma facet) and, when installed, the C locale de_DE.UTF-8 are
// switched. Both are restored before any assertion, so a failure leaves later tests in the classic
// locale. The last two checks confirm the numbers were read with '.' as the decimal point.
TEST_F(ParameterEcho, IsTheSameUnderACommaDecimalLocale) {
  std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  // The string copy is needed because setlocale's returned pointer may be overwritten by the next
  // setlocale call.
  std::string previousC = std::setlocale(LC_ALL, nullptr);
  bool systemLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  RunExample();
  std::string echo = Contents("Dsmall.in/Parameters.out");
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
  EXPECT_EQ(echo, Expected()) << (systemLocale ? "with de_DE.UTF-8" : "with a comma facet only");
  EXPECT_EQ(SimulationCases.Begin->Data.ENERGY, 5000.0);
  EXPECT_EQ(AtomSpeciesList.Goto(2)->Data.W, 28.086);
}
}  // namespace
