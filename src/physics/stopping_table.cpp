#include "physics/stopping_table.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>

#include "config/parameters.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/terminal.h"
#include "physics/stopping_cache.h"
#include "physics/stopping_models.h"
#include "target/layers.h"

STP StoppingTables;

namespace {
// Stopping (eV/A) is never negative; the models stay below 1e7 even at rs = 0.001.
constexpr CacheRange StoppingRange{0.0, 1e9};
}  // namespace

std::string STP::CacheName(int z) {
  char name[64];
  std::snprintf(name, sizeof(name), "InelNonLocal%02d_%02d_%02d_%04.2f.dat", z, StoppingModelIndex,
                IonizationModelIndex, static_cast<double>(static_cast<float>(CurrentRS0)));
  return TablePath("TABLES3DDIR", name);
}

// The name carries RS0 to two decimals; the source holds it in full (the table depends
// on it only through the "Our" model, but it is kept whatever the model, as in the name).
std::string STP::CacheSource(int z) {
  char rs0[32];
  std::snprintf(rs0, sizeof(rs0), "%.17g", CurrentRS0);
  return "ion=" + std::to_string(z) + " stopping=" + StoppingModels[StoppingModelIndex].Key +
         " ionization=" + IonizationModels[IonizationModelIndex].Key + " RS0=" + rs0;
}

const double* STP::Load(int z) {
  std::unique_ptr<double[]> table(new (std::nothrow) double[TableSize]);
  if (!table) Fatal(ExitStatus::NoMemory, "#Error: STP::Stopping, No memory\n");
  LoadStoppingCache(CacheName(z), table.get(), TableSize, "STP::Stopping", StoppingRange,
                    CacheSource(z), [&] {
                      std::cerr << "# Generating non-local inelastic stopping table Z = " << z;
                      const double Z1 = z;
                      // rs grows by repeated addition from row to row; the rows are then computed
                      // on every core, each the same whichever thread takes it.
                      double rows[RsPoints];
                      double rs = 0.001;
                      for (int k = 0; k < RsPoints; ++k, rs += 0.02) rows[k] = rs;
                      ParallelFor(RsPoints, MachineThreads(), [&](int k) {
                        double v = 0.001;
                        double* row = table.get() + std::size_t(k) * VelocityPoints;
                        for (int i = 0; i < VelocityPoints; ++i, v += 0.002)
                          row[i] = SelectedStopping(v, Z1, rows[k]);
                      });
                      std::cerr << Terminal::Correct << "\n";
                    });
  std::unique_ptr<double[]>& entry = Table[z][CurrentLayerIndex];
  entry = std::move(table);
  return entry.get();
}

const double* STP::Loaded(double Z1) const {
  Assert(Z1 >= 0 && Z1 < Elements);
  Assert(CurrentLayerIndex >= 0 && CurrentLayerIndex < LayerSlots);
  return Table[static_cast<int>(Z1)][CurrentLayerIndex].get();
}

const double* STP::TableOf(double Z1) {
  const double* table = Loaded(Z1);
  return table ? table : Load(static_cast<int>(Z1));
}

void STP::Free() {
  for (auto& row : Table)
    for (auto& entry : row) entry.reset();
}
