// Electronic stopping: the cost of computing (and saving) the two kinds of stopping
// table, of one lookup in each, and of one segment integral as the free flight and the
// collision step make it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "config/parameters.h"
#include "physics/energy_loss.h"
#include "physics/inel.h"
#include "physics/stopping_models.h"
#include "physics/stopping_table.h"
#include "target/edt3d.h"
#include "target/layers.h"

namespace {
// A private TABLES3DDIR for the benchmarks, with boron, our model and ZBL ionization.
class TableDirectory {
 public:
  TableDirectory() {
    char pattern[] = "/tmp/kestrane-stopping-bench-XXXXXX";
    Path = mkdtemp(pattern);
    setenv("TABLES3DDIR", (Path + "/").c_str(), 1);
    StoppingModelIndex = 2;
    IonizationModelIndex = 0;
    CurrentRS0 = 1.85;
    CurrentLayerIndex = 0;
  }
  ~TableDirectory() { std::filesystem::remove_all(Path); }
  std::string Path;
};

// The table messages would drown the benchmark report.
class QuietErrorStream {
 public:
  QuietErrorStream() : Saved(std::cerr.rdbuf(nullptr)) {}
  ~QuietErrorStream() { std::cerr.rdbuf(Saved); }

 private:
  std::streambuf* Saved;
};

EDT UniformTable() {
  EDT table;
  table.Allocate(5.431, 5.431, 5.431, 8, 8, 8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) table.Set(i, j, k, 0.15 + 0.01 * ((i + j + k) % 5));
  return table;
}
}  // namespace

static void BM_NonLocalTableGeneration(benchmark::State& state) {
  TableDirectory directory;
  QuietErrorStream quiet;
  for (auto _ : state) {
    STP cache;
    benchmark::DoNotOptimize(cache.Stopping(0.5, 5, 2.0));
    state.PauseTiming();
    std::remove(STP::CacheName(5).c_str());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NonLocalTableGeneration)->Unit(benchmark::kMillisecond);

static void BM_LocalTableGeneration(benchmark::State& state) {
  TableDirectory directory;
  QuietErrorStream quiet;
  for (auto _ : state) {
    auto cache = std::make_unique<Inel>();
    benchmark::DoNotOptimize(cache->FFF(1.0, 5, 14));
    state.PauseTiming();
    std::remove(Inel::CacheName(5, 14).c_str());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LocalTableGeneration)->Unit(benchmark::kMillisecond);

static void BM_NonLocalLookup(benchmark::State& state) {
  TableDirectory directory;
  QuietErrorStream quiet;
  STP cache;
  cache.Stopping(0.5, 5, 2.0);
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Stopping(v, 5, 2.0));
    v = v < 5 ? v + 0.0137 : 0.1;
  }
}
BENCHMARK(BM_NonLocalLookup);

static void BM_LocalLookup(benchmark::State& state) {
  TableDirectory directory;
  QuietErrorStream quiet;
  auto cache = std::make_unique<Inel>();
  cache->FFF(1.0, 5, 14);
  double r = 0.01;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache->FFF(r, 5, 14));
    r = r < 3 ? r + 0.0137 : 0.01;
  }
}
BENCHMARK(BM_LocalLookup);

// One segment integral: 30 density lookups and stopping lookups; with a selector, the
// neighbour term over state.range(0) neighbour points at every step.
static void BM_EnergyLoss(benchmark::State& state) {
  TableDirectory directory;
  QuietErrorStream quiet;
  const EDT table = UniformTable();
  const int neighbours = static_cast<int>(state.range(0));
  for (int n = 0; n < neighbours; ++n) NeighbourPoints.Add(Vector(0.3 * n, 1.0 + 0.1 * n, -0.5));
  const int Zsel = neighbours > 0 ? 14 : 0;
  table.EnergyLoss(5, 10.811, {0, 0, 0}, {1, 0, 0}, 1e4, 9e3, 2.0, Zsel);
  for (auto _ : state)
    benchmark::DoNotOptimize(table.EnergyLoss(5, 10.811, {0.1, 0.2, 0.3}, {0.6, 0.8, 0}, 1e4, 9.9e3, 2.5, Zsel));
  NeighbourPoints.DeleteAll();
  StoppingTables.Free();
}
BENCHMARK(BM_EnergyLoss)->Arg(0)->Arg(8);
