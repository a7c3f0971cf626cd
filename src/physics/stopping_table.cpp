#include "physics/stopping_table.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>

#include "config/parameters.h"
#include "core/fatal.h"
#include "core/terminal.h"
#include "core/files.h"
#include "physics/stopping_cache.h"
#include "physics/stopping_models.h"
#include "target/layers.h"

STP StoppingTables;

std::string STP::CacheName(int z) {
  char name[64];
  std::snprintf(name, sizeof(name), "InelNonLocal%02d_%02d_%02d_%04.2f.dat", z,
                StoppingModelIndex, IonizationModelIndex,
                static_cast<double>(static_cast<float>(CurrentRS0)));
  return TableDirectory("TABLES3DDIR") + name;
}

const double* STP::Load(int z) {
  std::unique_ptr<double[]> table(new (std::nothrow) double[TableSize]);
  if (!table) Fatal(ExitStatus::NoMemory, "#Error: STP::Stopping, No memory\n");
  const std::string name = CacheName(z);
  const bool read = ReadStoppingCache(name, table.get(), TableSize, "STP::Stopping");
  if (!read) {
    std::cerr << "# Generating non-local inelastic stopping table Z = " << z;
    const double Z1 = z;
    double rs = 0.001;
    for (int k = 0; k < RsPoints; ++k, rs += 0.02) {
      double v = 0.001;
      double* row = table.get() + std::size_t(k) * VelocityPoints;
      for (int i = 0; i < VelocityPoints; ++i, v += 0.002) row[i] = SelectedStopping(v, Z1, rs);
    }
    std::cerr << Terminal::Correct << "\n";
  }
  std::unique_ptr<double[]>& entry = Table[z][CurrentLayerIndex];
  entry = std::move(table);
  if (!read && !WriteStoppingCache(name, entry.get(), TableSize))
    Fatal(ExitStatus::CannotWrite, "# Error, STP::Stopping, Can't write in " + name + "\n");
  return entry.get();
}

double STP::Stopping(double v, double Z1, double rs) {
  Assert(Z1 >= 0 && Z1 < Elements);
  const int z = static_cast<int>(Z1);
  Assert(CurrentLayerIndex >= 0 && CurrentLayerIndex < LayerSlots);
  const double* table = Table[z][CurrentLayerIndex].get();
  if (!table) table = Load(z);

  // Node j of rs lies at 0.02 j, node i of v at 0.002 i.
  const double jr = std::trunc(50 * rs);
  const double iv = std::trunc(500 * v);
  if (!(jr >= 0 && jr <= 298 && iv >= 0 && iv <= 2748)) return SelectedStopping(v, Z1, rs);
  const int j = static_cast<int>(jr);
  const int i = static_cast<int>(iv);
  const double tv = v * 2750 * 0.18181818181818182 - i;
  const double tr = rs * 300 * 0.16666666666666666 - j;
  const double* low = table + std::size_t(j) * VelocityPoints + i;
  const double* high = low + VelocityPoints;
  const double a0 = low[0] + (low[1] - low[0]) * tv;
  const double a1 = high[0] + (high[1] - high[0]) * tv;
  return a0 + (a1 - a0) * tr;
}

void STP::Free() {
  for (auto& row : Table)
    for (auto& entry : row) entry.reset();
}
