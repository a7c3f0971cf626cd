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

// The numbers of one partner search on the default silicon layer (87 working sites),
// PerSite a site, made by one batched call of the source.
template <int PerSite, class Source>
void BatchOfOneSearch(benchmark::State& state, Source source, void (Source::*fill)(int*, int)) {
  constexpr int Count = PerSite * 87;
  int values[Count];
  for (auto _ : state) {
    (source.*fill)(values, Count);
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * Count);
}

// The generator draws: 4 a working site.
static void BM_RanmarDrawIntegers(benchmark::State& state) {
  BatchOfOneSearch<4>(state, Ranmar(1802, 9373), &Ranmar::DrawIntegers);
}
BENCHMARK(BM_RanmarDrawIntegers);

// The signs: 3 a working site.
static void BM_CRandNextMany(benchmark::State& state) {
  BatchOfOneSearch<3>(state, CRand(), &CRand::NextMany);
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
