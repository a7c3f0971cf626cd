// The density superposition of the default silicon layer (87 working sites, 112^3 grid
// points), as a slave runs it when no table exists; the time includes saving the table.
// The radial file comes from data/ of this source tree, the table goes to a temporary
// EDTDIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "config/atom.h"
#include "config/layer.h"
#include "target/edt1d.h"
#include "target/layers.h"

namespace fs = std::filesystem;

static void BM_SuperpositionDefaultSilicon(benchmark::State& state) {
  char pattern[] = "/tmp/kestrane-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::copy_file(fs::path(__FILE__).parent_path().parent_path() / "data" / "N14.den",
                dir / "N14.den");
  setenv("EDTDIR", (dir.string() + "/").c_str(), 1);

  std::streambuf* messages = std::cerr.rdbuf(nullptr);  // the countdown and file lines
  AtomSpeciesList.DeleteAll();
  AtomSpeciesList.Add(AtomSpecies("Si", 28.0855, 14, 645.0));
  List<Layer> layers;
  LayerStack stack;
  stack.BlockHalfSize = 1.5;
  stack.InteractionRadius = 2.7155;
  stack.GhiLimit = 0.1 + 1.0862e-05;
  stack.SimultaneousDistance = 0.5;
  stack.MakeLayers(layers, 0, 0);  // as the master: the crystal only
  RadialDensity[1].ReadTable("N14.den", 1);
  Crystal& silicon = stack.Built.Begin->Data;

  for (auto _ : state) {
    silicon.MakeIADS("EDT_Si", RadialDensity);
    benchmark::DoNotOptimize(silicon.Density3D.Data.get());
  }
  std::cerr.rdbuf(messages);
  std::cerr.clear();
  state.counters["sites"] = silicon.Sites.Count;
  fs::remove_all(dir);
}
BENCHMARK(BM_SuperpositionDefaultSilicon)->Unit(benchmark::kSecond)->Iterations(2);
