// Nuclear scattering: the cost of computing one pair table (72 x 30 collisions) and of
// the table lookup that every binary collision of the transport makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <sstream>

#include "physics/table3d.h"
#include "physics/tablecalc.h"

static void BM_GeneratePairTable(benchmark::State& state) {
  std::ostringstream progress;  // the progress lines of the rows are not of interest here
  std::streambuf* errors = std::cerr.rdbuf(progress.rdbuf());
  for (auto _ : state) {
    TableCalculator.Init(5, 14, 10.811, 28.0855, EnergyPoints);
    for (int i = 0; i < EnergyPoints; ++i) TableCalculator.ComputeIndex(i);
    benchmark::DoNotOptimize(TableCalculator.Table[0]);
    progress.str("");
  }
  std::cerr.rdbuf(errors);
}
BENCHMARK(BM_GeneratePairTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same table with its rows spread over the machine's cores, as the store builds it.
static void BM_GeneratePairTableOnAllCores(benchmark::State& state) {
  std::ostringstream progress;
  std::streambuf* errors = std::cerr.rdbuf(progress.rdbuf());
  for (auto _ : state) {
    TableCalculator.Init(5, 14, 10.811, 28.0855, EnergyPoints);
    TableCalculator.ComputeTable();
    benchmark::DoNotOptimize(TableCalculator.Table[0]);
    progress.str("");
  }
  std::cerr.rdbuf(errors);
}
BENCHMARK(BM_GeneratePairTableOnAllCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

static void BM_PairTableLookup(benchmark::State& state) {
  TBL store;
  store.Tab[0][1].reset(new double[PairTableValues]);
  // Values of the shape of a collision's: a transfer falling with the impact parameter
  // (so that the lookup takes its usual path), the projectile keeping the rest.
  for (int i = 0; i < EnergyPoints; ++i)
    for (int j = 0; j < ImpactPoints; ++j) {
      double* v = &store.Tab[0][1][i * RowValues + j * TableValues];
      const double E = EnergyGrid[i], share = 0.8 * std::exp(-2.0 * ImpactParameterGrid[j]);
      v[0] = -0.1 * share, v[1] = 0.05 * share, v[2] = std::sqrt(share);
      v[3] = E * (1.0 - share), v[4] = E * share, v[5] = v[6] = 0.0;
    }
  // Energies and impact parameters spread logarithmically over the tables.
  constexpr int Points = 1024;
  double E[Points], p[Points];
  for (int k = 0; k < Points; ++k) {
    const double f = (k * 0.6180339887) - std::floor(k * 0.6180339887);
    E[k] = 10.0 * std::pow(8e5, f);
    p[k] = 0.0005 * std::pow(9000.0, (k % 97) / 97.0);
  }
  double q0, q1, q2, q3, q4, q5, q6;
  int k = 0;
  for (auto _ : state) {
    store.Lookup(1, 2, E[k], p[k], q0, q1, q2, q3, q4, q5, q6);
    benchmark::DoNotOptimize(q3);
    k = (k + 1) & (Points - 1);
  }
}
BENCHMARK(BM_PairTableLookup);
