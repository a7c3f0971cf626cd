// The electron-density table of a layer built by superposing the radial densities of
// isolated atoms over the sites of its working site list.
#include <ctime>
#include <iomanip>
#include <iostream>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "target/crystal.h"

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

void Crystal::MakeIADS(const std::string& name, const EDT1D* radial) {
  const std::time_t start = std::time(nullptr);
  const double a = Lattice.x, b = Lattice.y, c = Lattice.z;
  Density3D.Allocate(a, b, c, GridPoints, GridPoints, GridPoints);
  std::vector<Source> sources;
  for (const List<LatticeSite>::Node* node = Sites.GetFirst(); node; node = node->Next) {
    const LatticeSite& site = node->Data;
    if (site.FractionA == 1.0) {
      sources.push_back({site.Pos, LoadedTable(radial, site.Species), nullptr, 1.0, true, 2, 2});
    } else {
      sources.push_back({site.Pos, LoadedTable(radial, site.SpeciesA),
                         LoadedTable(radial, site.SpeciesB), site.FractionA, false, 2, 2});
    }
  }
  for (int i = 0; i < GridPoints; ++i) {
    for (int j = 0; j < GridPoints; ++j)
      for (int k = 0; k < GridPoints; ++k) {
        const Vector p((i - 56) * a / GridPoints, (j - 56) * b / GridPoints,
                       (k - 56) * c / GridPoints);
        double sum = 0.0;
        for (Source& source : sources) {
          const double d = (p - source.Pos).Length();
          if (source.Single) {
            sum += source.First->Density(d, source.FirstHint);
          } else {
            sum += source.Fraction * source.First->Density(d, source.FirstHint) +
                   (1 - source.Fraction) * source.Second->Density(d, source.SecondHint);
          }
        }
        Density3D.Set(i, j, k, sum);
      }
    std::cerr << std::setw(8) << GridPoints - i << "\b\b\b\b\b\b\b\b\b";
  }
  const std::string path = TableDirectory("EDTDIR") + name;
  std::cerr << "# " << std::difftime(std::time(nullptr), start) << " seconds\n";
  Density3D.SaveBinTable3D(path);
}
