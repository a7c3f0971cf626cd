// The electron-density table of a layer built by superposing the radial densities of
// isolated atoms over the sites of its working site list, on every core of the machine.
#include "target/superposition.h"

#include <ctime>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "core/parallel.h"

namespace {
constexpr int GridPoints = 112;

// One site of the sum: its position and the radial tables it adds, in the site's own
// weights (one table with weight 1, or two with f and 1 - f).
struct Source {
  Vector Pos;
  const EDT1D* First;
  const EDT1D* Second;
  double Fraction;
  bool Single;
  int FirstHint = 2, SecondHint = 2;  // the last brackets: neighbouring points reuse them
};

const EDT1D* LoadedTable(const EDT1D* radial, int species) {
  Assert(species >= 1 && species <= 10 && radial[species].Last >= 3);
  return &radial[species];
}
}  // namespace

void SuperposeDensities(Crystal& crystal, const EDT1D* radial, unsigned threads) {
  const double a = crystal.Lattice.x, b = crystal.Lattice.y, c = crystal.Lattice.z;
  EDT& table = crystal.Density3D;
  Assert(table.Nx == GridPoints && table.Ny == GridPoints && table.Nz == GridPoints);
  std::vector<Source> sources;
  for (const List<LatticeSite>::Node* node = crystal.Sites.GetFirst(); node; node = node->Next) {
    const LatticeSite& site = node->Data;
    if (site.FractionA == 1.0) {
      sources.push_back({site.Pos, LoadedTable(radial, site.Species), nullptr, 1.0, true, 2, 2});
    } else {
      sources.push_back({site.Pos, LoadedTable(radial, site.SpeciesA),
                         LoadedTable(radial, site.SpeciesB), site.FractionA, false, 2, 2});
    }
  }

  std::mutex countdown;
  int planesDone = 0;
  ParallelFor(GridPoints, threads, [&](int i) {
    std::vector<Source> plane = sources;  // bracket hints of its own for every plane
    for (int j = 0; j < GridPoints; ++j)
      for (int k = 0; k < GridPoints; ++k) {
        const Vector p((i - 56) * a / GridPoints, (j - 56) * b / GridPoints,
                       (k - 56) * c / GridPoints);
        double sum = 0.0;
        for (Source& source : plane) {
          const double d = (p - source.Pos).Length();
          if (source.Single) {
            sum += source.First->Density(d, source.FirstHint);
          } else {
            sum += source.Fraction * source.First->Density(d, source.FirstHint) +
                   (1 - source.Fraction) * source.Second->Density(d, source.SecondHint);
          }
        }
        table.Set(i, j, k, sum);
      }
    const std::lock_guard<std::mutex> hold(countdown);
    ++planesDone;
    std::cerr << std::setw(8) << GridPoints + 1 - planesDone << "\b\b\b\b\b\b\b\b\b";
  });
}

void Crystal::MakeIADS(const std::string& name, const EDT1D* radial) {
  const std::time_t start = std::time(nullptr);
  Density3D.Allocate(Lattice.x, Lattice.y, Lattice.z, GridPoints, GridPoints, GridPoints);
  SuperposeDensities(*this, radial, MachineThreads());
  const std::string path = TablePath("EDTDIR", name);
  std::cerr << "# " << std::difftime(std::time(nullptr), start) << " seconds\n";
  Density3D.SaveBinTable3D(path);
}
