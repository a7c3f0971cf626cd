// The ion transport engine in one process, as a slave runs it: one partner search on
// the default silicon layer (87 working sites), one partner selection, one collision
// step, its non-local electronic loss, and whole ions of boron at 10 keV into <100>
// silicon at 0 degrees and at 7 degrees tilt with 22 degrees twist, and into an
// amorphous silicon layer (and 20,000 of them into 1 um of it), and of arsenic at 100
// keV into <100> silicon at 7 degrees tilt with 22 degrees twist, with the projected
// range and straggling of the implanted ions and the depth of the deepest ion. Tables
// are built once in a temporary directory (EDTDIR and TABLES3DDIR point there), or kept
// in the directory KESTRANE_TABLES names when it is set, so that a later run (under
// valgrind, say) finds them made; the radial densities come from data/ of this source
// tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "config/input.h"
#include "driver/preparation.h"
#include "physics/energy_loss.h"
#include "target/edt3d.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace fs = std::filesystem;

namespace {
const char* const Boron = "Atom B 5 11.009 519\n";
const char* const Arsenic = "Atom As 33 74.922 282\n";
const char* const Lattice =
    "Atom Si 14 28.086 519\n"
    "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
    "NumberOfImplants 1000 Dose 1e13\n";
// Boron at 10 keV into <100> silicon along the axis.
const std::string Silicon = std::string(Boron) + Lattice + "ENERGY 10000\n";

// The working directory of the whole benchmark run, removed at its end, which holds
// the inputs and, unless KESTRANE_TABLES names a directory for them, the tables.
struct Workplace {
  fs::path Directory;
  fs::path Home = fs::current_path();
  Workplace() {
    char pattern[] = "/tmp/kestrane-bench-XXXXXX";
    Directory = mkdtemp(pattern);
    const char* kept = getenv("KESTRANE_TABLES");
    const fs::path tables = kept && *kept ? fs::absolute(kept) : Directory;
    fs::create_directories(tables);
    const fs::path data = fs::path(__FILE__).parent_path().parent_path() / "data";
    for (const char* name : {"N05.den", "N14.den", "N33.den"})
      fs::copy_file(data / name, tables / name, fs::copy_options::skip_existing);
    setenv("EDTDIR", (tables.string() + "/").c_str(), 1);
    setenv("TABLES3DDIR", (tables.string() + "/").c_str(), 1);
    fs::current_path(Directory);
  }
  ~Workplace() {
    fs::current_path(Home);
    fs::remove_all(Directory);
  }
};

// A slave's run object for the input, with the first case set up; the messages of
// the set-up and of the first table builds are kept off the terminal.
class Run {
 public:
  explicit Run(const std::string& input) {
    static Workplace workplace;
    std::ofstream("bench.in") << input;
    std::streambuf* out = std::cout.rdbuf(nullptr);
    std::streambuf* err = std::cerr.rdbuf(nullptr);
    sim = std::make_unique<Simulator>();
    sim->Parameters.SetDefaults();
    char program[] = "kestrane", file[] = "bench.in";
    char* argv[] = {program, file, nullptr};
    Damage = DamageProfile();
    ReadInputFile(sim->Parameters, sim->CurrentLayer, 2, argv, InputWarnings::Silent);
    InitModels(*sim, 2, argv, 1, 0);
    StartSimulation(*sim, SimulationCases.Begin->Data, 0);
    for (int job = 0; job < 3; ++job) Job();  // every table a job needs is made here
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::cout.clear();
    std::cerr.clear();
  }
  ~Run() {
    Simulator& s = *sim;
    for (List<Particle>* list :
         {&s.ResultList, &s.IonStack, &s.Engine.Candidates, &s.Engine.Partners})
      list->DeleteAll();
    s.Engine.PreviousPartners.DeleteAll();
    NeighbourPoints.DeleteAll();
    s.CurrentCrystal.ReleaseWorkingSites();
    for (auto* node = s.TargetLayers.Built.Begin; node; node = node->Next) {
      node->Data.Sites.DeleteAll();
      for (List<LatticeSite>& shell : node->Data.Shells) shell.DeleteAll();
    }
    s.TargetLayers.Built.DeleteAll();
    ReleaseInputRecords();
  }
  void Job() {
    SimulateIon(*sim);
    Damage.EndJob(1);
  }
  // A projectile 50 A deep in the crystal, moving along the beam.
  Particle Inside() {
    Simulator& s = *sim;
    s.IonStack.DeleteAll();
    SetUpIon(s);
    Particle p = s.IonStack.Begin->Data;
    s.IonStack.DeleteAll();
    const Vector shift = p.Dir * 51.0;
    p.Abs += shift;
    p.Site.Pos += shift;
    FoldIntoCell(p.Site.Pos, s.Engine.Period, s.Engine.HalfPeriod);
    return p;
  }
  // Searches until the particle has candidates ahead (moving it by free flights).
  Particle WithCandidates() {
    Simulator& s = *sim;
    Particle p = Inside();
    for (;;) {
      s.Engine.Candidates.DeleteAll();
      if (s.CurrentCrystal.FindTargets(s.Engine, p, s.Parameters.MinImpact2, s.Rng,
                                       s.TargetLayers.FrontSurface, s.TargetLayers.BackSurface) > 0)
        return p;
      p.Abs += p.Dir * p.Ghi;
      p.Site.Pos += p.Dir * p.Ghi;
      FoldIntoCell(p.Site.Pos, s.Engine.Period, s.Engine.HalfPeriod);
    }
  }
  // Moves on from WithCandidates() until the partner search finds sites within 3 A.
  Particle WithNeighbours() {
    Simulator& s = *sim;
    Particle p = WithCandidates();
    while (NeighbourPoints.Count < 2) {
      p.Abs += p.Dir * 0.3;
      p.Site.Pos += p.Dir * 0.3;
      FoldIntoCell(p.Site.Pos, s.Engine.Period, s.Engine.HalfPeriod);
      s.Engine.Candidates.DeleteAll();
      s.CurrentCrystal.FindTargets(s.Engine, p, s.Parameters.MinImpact2, s.Rng,
                                   s.TargetLayers.FrontSurface, s.TargetLayers.BackSurface);
    }
    return p;
  }
  std::unique_ptr<Simulator> sim;
};

void BM_FindTargets(benchmark::State& state) {
  Run run(Silicon);
  Simulator& s = *run.sim;
  Particle p = run.Inside();
  int candidates = 0;
  for (auto _ : state) {
    s.Engine.Candidates.DeleteAll();
    Particle q = p;
    candidates +=
        s.CurrentCrystal.FindTargets(s.Engine, q, s.Parameters.MinImpact2, s.Rng,
                                     s.TargetLayers.FrontSurface, s.TargetLayers.BackSurface);
  }
  state.counters["sites"] = s.CurrentCrystal.Sites.Count;
  state.counters["candidates"] = double(candidates) / state.iterations();
}
BENCHMARK(BM_FindTargets);

void BM_Phase1(benchmark::State& state) {
  Run run(Silicon);
  Simulator& s = *run.sim;
  s.Engine.Current = run.WithCandidates();
  double momentum2, share, aux;
  Vector direction, advance;
  int kept = 0;
  for (auto _ : state) {
    s.Engine.Partners.DeleteAll();
    s.Engine.PreviousPartners.DeleteAll();
    kept += s.Engine.Phase1(s.Collider, momentum2, share, aux, direction, advance);
  }
  state.counters["candidates"] = s.Engine.Candidates.Count;
  state.counters["partners"] = double(kept) / state.iterations();
}
BENCHMARK(BM_Phase1);

// The non-local electronic loss of one collision step: 30 density and stopping lookups
// along 2 A with the neighbour term of the sites the partner search found near the ion.
// The same segment every time, so its table values stay in the cache.
void BM_ElectronicLoss(benchmark::State& state) {
  Run run(Silicon);
  Simulator& s = *run.sim;
  const Particle p = run.WithNeighbours();
  const EDT& density = s.CurrentCrystal.Density3D;
  double loss = 0;
  for (auto _ : state)
    loss += density.EnergyLoss(5, 11.009, p.Abs, p.Dir, p.Energy, 0.95 * p.Energy, 2.0, 14);
  benchmark::DoNotOptimize(loss);
  state.counters["neighbours"] = NeighbourPoints.Count;
}
BENCHMARK(BM_ElectronicLoss);

// One collision step; each iteration puts the particle back at the head of the stack
// and drops the recoils it queued.
void BM_CollisionStep(benchmark::State& state) {
  Run run(Silicon);
  Simulator& s = *run.sim;
  const Particle p = run.WithCandidates();
  s.IonStack.Add(p);
  for (auto _ : state) {
    s.IonStack.Begin->Data = p;
    while (s.IonStack.Count > 1) s.IonStack.DeleteLast();
    s.Engine.PreviousPartners.DeleteAll();
    benchmark::DoNotOptimize(s.Engine.Collide(s.ResultList, s.IonStack, s.Collider,
                                              s.CurrentCrystal.Density3D, s.CurrentLayer));
    s.ResultList.DeleteAll();
  }
  state.counters["candidates"] = s.Engine.Candidates.Count;
}
BENCHMARK(BM_CollisionStep);

// Whole ions; the counters give ions per second, the mean depth (projected range) and
// its standard deviation (straggling) of the implanted ions in nm, and the depth of the
// deepest ion in nm (in an amorphous layer below 4 times the range: no channeled tail).
void BM_Ions(benchmark::State& state, const std::string& input) {
  Run run(input);
  Simulator& s = *run.sim;
  double sum = 0, square = 0, weight = 0, deepest = 0;
  for (auto _ : state) {
    run.Job();
    for (auto* n = s.ResultList.Begin; n; n = n->Next) {
      const Vector& a = n->Data.Abs;
      const double depth = SurfaceMatrix.Row0(a.x, a.y, a.z) * 0.1;
      deepest = std::max(deepest, depth);
      if (n->Data.Status != IMPLANTED_ION) continue;
      sum += n->Data.Weight * depth;
      square += n->Data.Weight * depth * depth;
      weight += n->Data.Weight;
    }
  }
  const double range = sum / weight;
  state.counters["ions/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
  state.counters["range_nm"] = range;
  state.counters["straggle_nm"] = std::sqrt(std::max(0.0, square / weight - range * range));
  state.counters["deepest_nm"] = deepest;
}
BENCHMARK_CAPTURE(BM_Ions, B10keV_Si100_tilt0, Silicon + "Tha 0\n")
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ions, B10keV_Si100_tilt7_twist22, Silicon + "Tha 7 Phi 22\n")
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ions, B10keV_amorphous_Si, Silicon + "Amorphous 2\n")
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
// 20,000 ions into 1 um of amorphous silicon, for the depth of the deepest.
BENCHMARK_CAPTURE(BM_Ions, B10keV_amorphous_Si_1um, Silicon + "Amorphous 2 XMax 10000\n")
    ->Iterations(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ions, As100keV_Si100_tilt7_twist22,
                  std::string(Arsenic) + Lattice + "ENERGY 100000 Tha 7 Phi 22\n")
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
}  // namespace
