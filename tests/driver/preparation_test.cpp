// The set-up of a case on a master (which reads no table): the beam direction from the
// angles, the thermal amplitudes, the counters, and the case summary with the heading
// of the per-ion table in the number notation of the moment.
#include "driver/preparation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "config/case.h"
#include "config/input.h"
#include "core/terminal.h"
#include "target/thermal.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace fs = std::filesystem;

namespace {
// Releases what a prepared master owns: lists free their nodes only when emptied.
void Release(Simulator& sim) {
  sim.CurrentCrystal.ReleaseWorkingSites();
  for (auto* node = sim.TargetLayers.Built.Begin; node; node = node->Next) {
    node->Data.Sites.DeleteAll();
    for (List<LatticeSite>& shell : node->Data.Shells) shell.DeleteAll();
  }
  sim.TargetLayers.Built.DeleteAll();
  for (Hist& h : SpeciesHistograms) h.Samples.DeleteAll();
  ReleaseInputRecords();
}

// Reads the input and prepares a master in a private directory; the cases are set up
// one by one.
class CaseSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "kestrane-setup-XXXXXX").string();
    work = mkdtemp(pattern.data());
    fs::current_path(work);
    flags = std::cout.flags();
    precision = std::cout.precision();
  }
  void TearDown() override {
    std::cout.flags(flags);
    std::cout.precision(precision);
    StandardOutputGeneral = false;
    if (sim) Release(*sim);
    fs::current_path(home);
    fs::remove_all(work);
  }
  Simulator& Prepare(const std::string& input) {
    std::ofstream("setup.in") << "Atom B 5 11.009 519\nAtom Si 14 28.086 519\n"
                              << "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
                              << input;
    if (sim) Release(*sim);
    sim = std::make_unique<Simulator>();
    sim->Parameters.SetDefaults();
    char program[] = "kestrane";
    char file[] = "setup.in";
    char* argv[] = {program, file, nullptr};
    ReadInputFile(sim->Parameters, sim->CurrentLayer, 2, argv, InputWarnings::Shown);
    testing::internal::CaptureStdout();
    InitModels(*sim, 2, argv, 0, 0);
    testing::internal::GetCapturedStdout();
    return *sim;
  }
  // Sets up case `index` (0-based) and returns what it printed.
  std::string StartCase(Simulator& sim, int index) {
    testing::internal::CaptureStdout();
    StartSimulation(sim, SimulationCases.Goto(index + 1)->Data, index);
    return testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<Simulator> sim;
  fs::path home, work;
  std::ios::fmtflags flags;
  std::streamsize precision;
};

Vector Row(int r) {
  return Vector(SurfaceMatrix.m[r][0], SurfaceMatrix.m[r][1], SurfaceMatrix.m[r][2]);
}

const std::string Heading =
    "\n    Ion      Depth (nm)       Stat weigth      Path (nm)\n"
    " ---------------------------------------------------------------\n";
}  // namespace

TEST_F(CaseSetUp, TheBeamDirectionComesFromTheAnglesInTheWaferFrame) {
  // A wafer cut along (1, 1, 0), so that the rows of the surface matrix are not the axes:
  // Tha turns the beam from row 0 towards row 2 at Phi 0 and towards row 1 at Phi 90.
  Simulator& sim = Prepare(
      "ABC 1 1 0\nTha 0 NextSimulation Tha 60 Phi 0 NextSimulation Tha 60 Phi 90 NextSimulation\n"
      "Tha 30 Phi 45 NextSimulation Miller 1 DIR 0 0 7 Tha 30\n");
  const Vector R0 = Row(0), R1 = Row(1), R2 = Row(2);
  ASSERT_NEAR((R0 - Vector(1, 1, 0).Unit()).Length(), 0.0, 1e-12);
  const double c60 = 0.5, s60 = std::sqrt(3.0) / 2, c30 = s60, s30 = 0.5, h = std::sqrt(0.5);
  const Vector expected[] = {R0, R0 * c60 + R2 * s60, R0 * c60 + R1 * s60,
                             R0 * c30 + R1 * (s30 * h) + R2 * (s30 * h), Vector(0, 0, 7)};
  for (int k = 0; k < 5; ++k) {
    StartCase(sim, k);
    EXPECT_NEAR((sim.Parameters.NominalDir - expected[k]).Length(), 0.0, 1e-9) << k;
  }
}

TEST_F(CaseSetUp, ThermOffStillsTheLattice) {
  for (const char* therm : {"On", "Off"}) {
    SCOPED_TRACE(therm);
    Simulator& sim = Prepare(std::string("Temperature 300 Therm ") + therm + "\n");
    StartCase(sim, 0);
    const double silicon = ThermalTable[ThermalQuantiles + 2];
    if (std::string(therm) == "On") {
      EXPECT_GT(silicon, 0.01);
      EXPECT_LT(silicon, 0.2);
    } else {
      EXPECT_EQ(silicon, 0.0);
      EXPECT_EQ(ThermalTable[ThermalQuantiles + 1], 0.0);
    }
  }
}

TEST_F(CaseSetUp, CaseSummaryInTheNotationOfTheMomentAndTheHeadingAlways) {
  Simulator& sim = Prepare(
      "Verbose On Dose 1e13 NumberOfImplants 10 ImplantationArea 100\n"
      "NextSimulation Dose 1e13 NumberOfImplants 10\n"
      "NextSimulation Dose 1e13 NumberOfImplants 10\n");
  // The first case in the stream's default notation, the next in fixed notation with 4
  // digits (which the first set-up chose), and after a case end with Verbose in the
  // general notation with precision 4.
  const std::string first = StartCase(sim, 0);
  EXPECT_EQ(first,
            "\tDose             = 1e+13\n\tN                = 10\n\tImplantationArea = 100\n"
            "\tWEffective       = 0.01\n\tNEffective       = 0.1\n" +
                Heading);
  EXPECT_EQ(sim.ImplantsDone, 1u);
  EXPECT_EQ(sim.Rotations, 0u);
  const std::string second = StartCase(sim, 1);
  EXPECT_EQ(second,
            "\tDose             = 10000000000000.0000\n\tN                = 10\n"
            "\tImplantationArea = 100.0000\n\tWEffective       = 0.0100\n"
            "\tNEffective       = 0.1000\n" +
                Heading);
  std::cout.unsetf(std::ios::floatfield);
  StandardOutputGeneral = true;
  EXPECT_EQ(StartCase(sim, 2),
            "\tDose             = 1e+13\n\tN                = 10\n\tImplantationArea = 100\n"
            "\tWEffective       = 0.01\n\tNEffective       = 0.1\n" +
                Heading);
  EXPECT_EQ(std::cout.precision(), 4);

  Simulator& quiet = Prepare("Dose 1e13\n");
  EXPECT_EQ(StartCase(quiet, 0), Heading);  // without Verbose only the heading
}
