// Every worked input of examples/ run as shipped, but with few ions and without its
// windows (and with the text grids, whose coordinates give each species' final
// states): it ends without an error, and its result files are there, hold finite
// numbers, and each depth profile integrates to the dose that stayed in the target.
// The summary of scripts/run-example is read from the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/format.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"

namespace {
const std::string ExampleFolder = std::string(KESTRANE_SOURCE_DIR) + "/examples/";

struct Example {
  const char* Name;
  const char* Profiles;           // the HSTFile[ text
  std::vector<int> Species;       // the implanted species
  std::vector<double> AtomDoses;  // the dose of each species, at/cm^2, of the last case
  int Cases;                      // cases of the run (chunks of a split dose included)
  int Ions;                       // ions of the reduced form
  const char* Extra = "";         // more of the reduced form
};

// The examples and the doses that their species' profiles are scaled to.
const Example Examples[] = {
    {"boron_silicon", "B_Si.", {1}, {1e14}, 1, 300},
    {"arsenic_silicon", "As_Si.", {1}, {1e14}, 1, 200},
    // Each atom of a molecule carries the case dose: BF2's fluorine twice.
    {"bf2_silicon", "BF2_Si.", {1, 2}, {1e14, 2e14}, 1, 150},
    {"amorphous_cap", "B_cap.", {1}, {1e14}, 1, 300},
    {"dose_series_1e14", "As_Si_1e14.", {1}, {1e14}, 1, 200},
    {"dose_series_1e15", "As_Si_1e15.", {1}, {1e15}, 1, 200},
    {"dose_series_chunks", "As_Si_chunks.", {1}, {9e14}, 2, 150},
    {"polysilicon", "B_poly.", {1}, {1e14}, 1, 300},
    // The split zones are placed after 100 ions and moved every 50.
    {"rare_event_tail", "B_tail.", {1}, {1e14}, 1, 300, "REThreshold 100 REInterval 50\n"},
    {"restart_damage", "As_restart.", {1}, {1e14}, 1, 200},
    {"oxide_silicon", "As_oxide.", {1}, {1e14}, 1, 200},
    {"boron_channel_sims", "B_sims.", {1}, {1e13}, 1, 300},
};

std::string Number(int n) { return Format("%02d", n); }

// Every number of a text file's data rows and headers: none may be nan or inf.
void ExpectFinite(const std::string& path) {
  SCOPED_TRACE(path);
  ASSERT_TRUE(FileExists(path));
  std::istringstream in(ReadFile(path));
  int numbers = 0;
  for (std::string word; in >> word;) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("nan"), std::string::npos) << word;
    EXPECT_EQ(lower.find("inf"), std::string::npos) << word;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0') {
      EXPECT_TRUE(std::isfinite(value)) << word;
      ++numbers;
    }
  }
  EXPECT_GT(numbers, 0);
}

// The integral (at/cm^2) of a depth profile: rows of depth (nm) and concentration
// (at/cm^3), in bins of equal width.
double Integral(const std::string& path) {
  const Table table = Parse(ReadFile(path));
  EXPECT_GE(table.Rows.size(), 2u) << path;
  if (table.Rows.size() < 2) return 0.0;
  const double width = (table.Rows[1][0] - table.Rows[0][0]) * 1e-7;  // cm
  double dose = 0.0;
  for (const auto& row : table.Rows)
    if (row.size() >= 2) dose += row[1] * width;
  return dose;
}

// The share of a species' final states (by weight) that its depth profile holds: those
// from the surface down, but for the deepest one (which lies past the last bin),
// from the final positions of the text grid ("X Y Z weight path" rows, in A).
double RetainedShare(const std::string& coordinates) {
  std::vector<std::pair<double, double>> samples;
  double deepest = 0.0;
  for (const std::string& line : Lines(ReadFile(coordinates))) {
    if (line.rfind("#", 0) == 0) continue;
    std::istringstream in(line);
    double x, y, z, weight;
    if (!(in >> x >> y >> z >> weight)) continue;
    samples.emplace_back(x, weight);
    deepest = std::max(deepest, x);
  }
  EXPECT_FALSE(samples.empty()) << coordinates;
  double total = 0.0, kept = 0.0;
  for (const auto& [x, weight] : samples) {
    total += weight;
    if (x >= 0.0 && x / deepest * 100.0 < 100.0) kept += weight;
  }
  return total > 0.0 ? kept / total : 0.0;
}

void PrintTo(const Example& example, std::ostream* out) { *out << example.Name; }

using ExampleRun = DaemonTest<::testing::TestWithParam<Example>>;

TEST_P(ExampleRun, WritesFiniteResultsWhoseProfilesHoldTheDoseThatStayed) {
  const Example& example = GetParam();
  const std::string input = std::string(example.Name) + ".in";
  ASSERT_TRUE(FileExists(ExampleFolder + input));
  WriteFile(In(input),
            ReadFile(ExampleFolder + input) + "\nNumberOfImplants " + std::to_string(example.Ions) +
                "\nShowHisto1D Off ShowDamage Off REShow Off ASCII On\n" + example.Extra);
  for (const auto& file : std::filesystem::directory_iterator(ExampleFolder))
    if (file.path().extension() == ".dat")
      WriteFile(In(file.path().filename().string()), ReadFile(file.path().string()));
  WriteFile(In("load"), "localhost 2\n");
  const RunResult run = daemon.Run({input});
  ExpectNoError(run);
  if (run.Status != 0) daemon.ReportTaskLog();
  ASSERT_EQ(run.Status, 0);
  EXPECT_GE(static_cast<int>(JobNumbers(run.Out).size()), example.Cases * example.Ions);

  const std::string results = In("D" + input) + "/";
  ExpectFinite(results + "Parameters.out");
  ExpectFinite(results + "Amorph1D.dat");
  for (std::size_t k = 0; k < example.Species.size(); ++k) {
    const std::string species = Number(example.Species[k]);
    SCOPED_TRACE("species " + species);
    ExpectFinite(results + "PearsonIV_" + species + ".dat");
    // The grid: three counts, six bounds and 50^3 concentrations, all finite.
    std::ifstream grid(results + "Ion." + species + ".histo3D.bin", std::ios::binary);
    ASSERT_TRUE(grid.is_open());
    std::vector<char> bytes((std::istreambuf_iterator<char>(grid)),
                            std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1000060u);
    for (std::size_t at = 12; at < bytes.size(); at += 8) {
      double value;
      std::memcpy(&value, &bytes[at], 8);
      ASSERT_TRUE(std::isfinite(value)) << "grid value at byte " << at;
    }

    // The last case's hidden profile holds the dose of its final states that were
    // binned; the joined profile of a chain holds the sum of its cases' profiles.
    const std::string last =
        results + "." + example.Profiles + Number(example.Cases) + "_" + species;
    ExpectFinite(last);
    const double retained =
        example.AtomDoses[k] * RetainedShare(results + "Ion." + species + ".coordinates.dat");
    EXPECT_NEAR(Integral(last), retained, 1e-3 * retained);
    double cases = 0.0;
    for (int c = 1; c <= example.Cases; ++c)
      cases += Integral(results + "." + example.Profiles + Number(c) + "_" + species);
    const std::string joined = results + example.Profiles + "01_" + species;
    ExpectFinite(joined);
    EXPECT_NEAR(Integral(joined), cases, 1e-3 * cases);
  }

  // What scripts/run-example says at the end: a range and straggle per species and the
  // back-scattered share.
  WriteFile(In("terminal.out"), run.Out);
  const RunResult summary =
      StartProgram("/bin/bash",
                   {"bash", std::string(KESTRANE_SOURCE_DIR) + "/scripts/summarize-run",
                    daemon.Work, input, In("terminal.out")},
                   {"PATH=/usr/bin:/bin"}, daemon.Work, "")
          ->Wait();
  EXPECT_EQ(summary.Status, 0) << summary.Err;
  EXPECT_EQ(CountOccurrences(summary.Out, " nm, straggle "),
            static_cast<int>(example.Species.size()))
      << summary.Out;
  EXPECT_NE(summary.Out.find("Back-scattered: "), std::string::npos) << summary.Out;
  EXPECT_EQ(summary.Out.find("nan"), std::string::npos) << summary.Out;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ExampleRun, ::testing::ValuesIn(Examples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return std::string(info.param.Name);
                         });

// Jobs of one ion on one slave give the files, bit for bit, that the master wrote when
// a job was always one ion and a message carried no job size (fixed checksums, FNV-1a
// of each file, from the build before jobs of many ions: 71c25a5).
struct FixedRun {
  const char* Name;
  int Ions;
  const char* Extra;
  std::vector<std::pair<const char*, std::uint64_t>> Files;
};

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

void PrintTo(const FixedRun& run, std::ostream* out) { *out << run.Name; }

const FixedRun FixedRuns[] = {
    {"boron_silicon",
     150,
     "",
     {{".B_Si.01_01", 0x4199bb341ebdeb2au},
      {"Amorph1D.dat", 0x1e7b12e25874bac0u},
      {"B_Si.01_01", 0x66a8670158351b63u},
      {"Ion.01.histo3D.bin", 0x4bf55f911efa0195u},
      {"PearsonIV_01.dat", 0x46a11d37eabd1e64u}}},
    {"arsenic_silicon",
     100,
     "",
     {{".As_Si.01_01", 0x75f416626c32cc53u},
      {"Amorph1D.dat", 0x589649eb6f57b3fcu},
      {"As_Si.01_01", 0x697b604f05c007dbu},
      {"Ion.01.histo3D.bin", 0x6e3b1eec3b192592u},
      {"PearsonIV_01.dat", 0xc782c74ed5d04f3cu}}},
    {"bf2_silicon",
     60,
     "",
     {{".BF2_Si.01_01", 0xdb2f26fba6c0613eu},
      {".BF2_Si.01_02", 0x757d29e967e5e2c9u},
      {"Amorph1D.dat", 0x9f52f9b9c63ca9fbu},
      {"BF2_Si.01_01", 0x6b59d73459fcd522u},
      {"BF2_Si.01_02", 0xd5626657f5505604u},
      {"Ion.01.histo3D.bin", 0xcb28a0aeccf99d45u},
      {"Ion.02.histo3D.bin", 0x09622c7e036ffdfbu},
      {"PearsonIV_01.dat", 0xfe37390eb1d11449u},
      {"PearsonIV_02.dat", 0x9ea94315d2fba524u}}},
    {"rare_event_tail",
     150,
     "REThreshold 100 REInterval 50\n",
     {{".B_tail.01_01", 0x178506341efa4c14u},
      {".D_B_tail._01", 0x86cdd59fa45022d0u},
      {"Amorph1D.dat", 0x7c6b2423c403c150u},
      {"B_tail.01_01", 0x786da1fa70a94b5au},
      {"Ion.01.histo3D.bin", 0x338dea70e4af7efau},
      {"PearsonIV_01.dat", 0x3a7be66f87b98365u}}},
};

class OneIonJobs : public ::testing::TestWithParam<FixedRun> {
 protected:
  void TearDown() override {
    EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
    daemon.Stop();
  }
  PrivateDaemon daemon;
};

TEST_P(OneIonJobs, GiveTheBitsOfJobsThatWereAlwaysOneIon) {
  const FixedRun& fixed = GetParam();
  const std::string input = std::string(fixed.Name) + ".in";
  WriteFile(daemon.Work + "/" + input,
            ReadFile(ExampleFolder + input) + "\nNumberOfImplants " + std::to_string(fixed.Ions) +
                "\nShowHisto1D Off ShowDamage Off REShow Off\n" + fixed.Extra);
  WriteFile(daemon.Work + "/load", "localhost 1\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"KESTRANE_JOB_IONS=1"};
  const RunResult run = daemon.Run({input}, options);
  ExpectNoError(run);
  ASSERT_EQ(run.Status, 0);
  for (const auto& [name, checksum] : fixed.Files) {
    const std::string path = daemon.Work + "/D" + input + "/" + name;
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_EQ(Fnv1a(ReadFile(path)), checksum) << name << std::hex << " " << Fnv1a(ReadFile(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixed, OneIonJobs, ::testing::ValuesIn(FixedRuns),
                         [](const ::testing::TestParamInfo<FixedRun>& info) {
                           return std::string(info.param.Name);
                         });

// Every example of the folder is run above.
TEST(ExampleList, EveryExampleIsRunByTheSuite) {
  std::vector<std::string> run, shipped;
  for (const Example& example : Examples) run.push_back(example.Name);
  for (const auto& file : std::filesystem::directory_iterator(ExampleFolder))
    if (file.path().extension() == ".in") shipped.push_back(file.path().stem().string());
  std::sort(run.begin(), run.end());
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(run, shipped);
}
}  // namespace
