// Micro-benchmarks of the core operations the transport uses most: random draws and
// the particle-list operations of the ion stack and the candidate lists.
#include <benchmark/benchmark.h>

#include "core/atom.h"
#include "core/crand.h"
#include "core/list.h"
#include "core/ranmar.h"
#include "core/vector.h"

static void BM_RanmarDraw(benchmark::State& state) {
  Ranmar generator(1802, 9373);
  for (auto _ : state) benchmark::DoNotOptimize(generator.Draw());
}
BENCHMARK(BM_RanmarDraw);

// The draws of one partner search on the default silicon layer: 4 per working site.
static void BM_RanmarDrawIntegers(benchmark::State& state) {
  Ranmar generator(1802, 9373);
  int draws[4 * 87];
  for (auto _ : state) {
    generator.DrawIntegers(draws, 4 * 87);
    benchmark::DoNotOptimize(draws);
  }
  state.SetItemsProcessed(state.iterations() * 4 * 87);
}
BENCHMARK(BM_RanmarDrawIntegers);

// The signs of one partner search on the default silicon layer: 3 per working site.
static void BM_CRandNextMany(benchmark::State& state) {
  CRand signs;
  int values[3 * 87];
  for (auto _ : state) {
    signs.NextMany(values, 3 * 87);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * 3 * 87);
}
BENCHMARK(BM_CRandNextMany);

static void BM_RandomRotation(benchmark::State& state) {
  Ranmar generator(1802, 9373);
  Matrix rotation;
  for (auto _ : state) {
    RandomRotation(generator, rotation);
    benchmark::DoNotOptimize(rotation);
  }
}
BENCHMARK(BM_RandomRotation);

// A candidate list filled, walked and emptied, as in every partner search.
static void BM_ParticleListFillWalkClear(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  List<Particle> list;
  Particle particle;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      particle.Energy = i;
      list.Add(particle);
    }
    double sum = 0;
    for (auto* node = list.GetFirst(); node; node = list.GetNext()) sum += node->Data.Energy;
    benchmark::DoNotOptimize(sum);
    list.DeleteAll();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ParticleListFillWalkClear)->Arg(4)->Arg(87);

// The ion stack: push at the head, pop the head.
static void BM_ParticleStackPushPop(benchmark::State& state) {
  List<Particle> stack;
  Particle particle;
  for (auto _ : state) {
    stack.InsertAt(1, particle);
    benchmark::DoNotOptimize(stack.Begin->Data.Energy);
    stack.Delete(1);
  }
}
BENCHMARK(BM_ParticleStackPushPop);
