/*
 * Implements the job harness and its depth helpers. The constructor makes a temporary working
 * directory, points the table environment variables at the shared table directories, writes the
 * input to job.in, resets process-wide state, then reads the input and starts the chosen case.
 * RunJob simulates one ion, merges its damage and copies the result list out. The destructor
 * empties the process-wide lists and every built crystal before returning to the old directory and
 * deleting the temporary one.
 */
#include "transport/job_harness.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/atom.h"
#include "config/case.h"
#include "config/input.h"
#include "core/format.h"
#include "support/table_cache.h"
#include "driver/preparation.h"
#include "physics/energy_loss.h"
#include "results/histo3d.h"
#include "transport/damage.h"
#include "transport/hist.h"

namespace fs = std::filesystem;

const char* const BoronSilicon =
    "Atom B 5 11.009 519\n"
    "Atom Si 14 28.086 519\n"
    "XTal 2 6 0 0 0 15\n"
    "XTal 2 6 0.25 0.25 0.25 15\n";

namespace {
void Release(Crystal& crystal) {
  crystal.Sites.DeleteAll();
  for (List<LatticeSite>& shell : crystal.Shells) shell.DeleteAll();
}
}  // namespace

JobHarness::JobHarness(const std::string& input, std::vector<int> atomicNumbers, int caseIndex) {
  home_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "kestrane-job-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place, so directory_ receives the unique path.
  directory_ = mkdtemp(pattern.data());
  // Every relative file, including job.in, now resolves inside the temporary directory until the
  // destructor goes back to home_.
  fs::current_path(directory_);
  const std::string tables = SharedTableDirectory("TABLES3DDIR");
  const std::string densities = SharedTableDirectory("EDTDIR");
  for (int Z : atomicNumbers) ProvideRadialDensities(densities, {Z});
  setenv("TABLES3DDIR", tables.c_str(), 1);
  setenv("EDTDIR", densities.c_str(), 1);

  // The file is closed at the end of this statement, so it is complete before ReadInputFile opens
  // it by name through argv.
  std::ofstream(fs::path(directory_) / "job.in") << input;
  ThermalSigns.Reset();  // the signs of a fresh process
  Damage = DamageProfile();
  sim_ = std::make_unique<Simulator>();
  sim_->Parameters.SetDefaults();
  char program[] = "kestrane";
  char file[] = "job.in";
  char* argv[] = {program, file, nullptr};
  ReadInputFile(sim_->Parameters, sim_->CurrentLayer, 2, argv, InputWarnings::Shown);
  InitModels(*sim_, 2, argv, 1, 0);
  auto* node = SimulationCases.Goto(caseIndex + 1);
  StartSimulation(*sim_, node->Data, caseIndex);
}

JobHarness::~JobHarness() {
  Simulator& sim = *sim_;
  sim.ResultList.DeleteAll();
  sim.IonStack.DeleteAll();
  sim.Engine.Candidates.DeleteAll();
  sim.Engine.Partners.DeleteAll();
  sim.Engine.PreviousPartners.DeleteAll();
  NeighbourPoints.DeleteAll();
  for (Hist& h : SpeciesHistograms) h.Samples.DeleteAll();
  for (Histo3D& g : SpeciesGrids) g.Positions.DeleteAll();
  // The working crystal owns its sites; the built crystals own sites and shells.
  sim.CurrentCrystal.ReleaseWorkingSites();
  for (auto* node = sim.TargetLayers.Built.Begin; node; node = node->Next) Release(node->Data);
  sim.TargetLayers.Built.DeleteAll();
  ReleaseInputRecords();
  sim_.reset();
  fs::current_path(home_);
  fs::remove_all(directory_);
}

std::vector<Particle> JobHarness::RunJob() {
  SimulateIon(*sim_);
  // The damage is merged before the next SimulateIon, so each job's steps look up a profile that
  // already holds every earlier job.
  Damage.EndJob(1);
  std::vector<Particle> records;
  for (auto* node = sim_->ResultList.Begin; node; node = node->Next) records.push_back(node->Data);
  return records;
}

std::vector<Particle> JobHarness::RunJobs(int n) {
  std::vector<Particle> all;
  for (int job = 0; job < n; ++job) {
    std::vector<Particle> records = RunJob();
    all.insert(all.end(), records.begin(), records.end());
  }
  return all;
}

// The depth is the first component of the position turned by SurfaceMatrix.
double DepthOf(const Particle& p) { return SurfaceMatrix.Row0(p.Abs.x, p.Abs.y, p.Abs.z); }

DepthStatistics DepthsOf(const std::vector<Particle>& records, ParticleStatus status) {
  DepthStatistics s;
  double sum = 0, square = 0;
  for (const Particle& p : records) {
    if (p.Status != status) continue;
    const double depth = DepthOf(p);
    sum += p.Weight * depth;
    square += p.Weight * depth * depth;
    s.Weight += p.Weight;
    ++s.Count;
  }
  if (s.Weight > 0) {
    s.Mean = sum / s.Weight;
    // The max guards against rounding. For one record at 100 A with weight 1, the mean is 100 and
    // the variance is 10000 - 10000 = 0. Without the clamp, a tiny negative value would make sqrt
    // return NaN.
    s.Straggle = std::sqrt(std::max(0.0, square / s.Weight - s.Mean * s.Mean));
  }
  return s;
}
