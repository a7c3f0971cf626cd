/*
 * Builds, at the end of a case, the concentration grid of one species from its final positions,
 * writes it as a text table (only when asked) and as a little-endian binary file, and writes the
 * plain list of the positions. SaveHisto3D makes two passes over the record's Positions: the first
 * finds the bounds of the finite samples, and the second sums their weights into the 50^3 Cells.
 * The Cells are then scaled in place to at/cm^3, so the binary file holds scaled values while the
 * text table scales as it prints. The files of species SS are named Ion.SS.* in OutputDir.
 */
#include "results/histo3d.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "config/input.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/unwritten.h"

// Never destroyed, like the input lists: the positions stay reachable to the end.
Histo3D (&SpeciesGrids)[10] = *new Histo3D[1][10];

namespace {
// Example: species 3 and "histo3D.bin" give OutputDir + "/Ion.03.histo3D.bin".
std::string GridFileName(const char* name, int species) {
  return OutputDir + Format("/Ion.%02d.", species) + name;
}

// Samples with a NaN or infinite coordinate or weight are left out of the bounds, the totals and
// the cells; the coordinate list still prints them.
bool Finite(const PositionSample& s) {
  return std::isfinite(s.X) && std::isfinite(s.Y) && std::isfinite(s.Z) && std::isfinite(s.Weight);
}

// Cell of a coordinate; the sample that sets the upper end of an axis lands in the
// last cell instead of one past it.
int CellIndex(double offset, double edge) {
  // Example: xMax 100 A gives dX 2 A, and the deepest sample at offset 100 gives index 50, clamped
  // to cell 49.
  const double index = edge > 0.0 ? std::trunc(offset / edge) : 0.0;
  return index >= GridCells ? GridCells - 1 : static_cast<int>(index);
}

// The upper end of an axis as the grid uses it: an axis on which every sample sits at 0
// is given an extent of 1 A.
double UsedUpper(double lower, double upper) { return upper > lower ? upper : lower + 1.0; }

// The value's bytes are reversed on big-endian hosts, so the file reads the same from every host;
// size must be at most 8.
void PutLittleEndian(std::ostream& out, const void* value, std::size_t size) {
  unsigned char bytes[8];
  std::memcpy(bytes, value, size);
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
}  // namespace

void SaveHisto3D(Histo3D& record, int species, int text, double dose, double area) {
  auto& cells = record.Cells;
  // The cells are zeroed on every call, so saving the same record twice does not add the first sum
  // to the second.
  std::memset(cells, 0, sizeof cells);
  // The bounds start at 0, so yMin and zMin are at most 0 and every upper bound is at least 0; for
  // example samples with Y from 5 to 20 A give yMin 0 and yMax 20.
  double xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  record.Positions.ForEach([&](const PositionSample& s) {
    if (!Finite(s)) return;
    xMax = std::max(xMax, s.X);
    yMin = std::min(yMin, s.Y);
    yMax = std::max(yMax, s.Y);
    zMin = std::min(zMin, s.Z);
    zMax = std::max(zMax, s.Z);
  });
  xMax = UsedUpper(0.0, xMax);
  yMax = UsedUpper(yMin, yMax);
  zMax = UsedUpper(zMin, zMax);
  const double dX = xMax * 0.02, dY = (yMax - yMin) * 0.02, dZ = (zMax - zMin) * 0.02;
  double total = 0.0, outside = 0.0;
  record.Positions.ForEach([&](const PositionSample& s) {
    if (!Finite(s)) return;
    total += s.Weight;
    // A sample above the surface (negative depth) counts in the total and as outside, but lands in
    // no cell.
    if (s.X < 0.0) {
      outside += s.Weight;
      return;
    }
    cells[CellIndex(s.X, dX)][CellIndex(s.Y - yMin, dY)][CellIndex(s.Z - zMin, dZ)] += s.Weight;
  });
  // The total is the divisor of c below: with no finite sample, or weights summing to 0 or less,
  // the run ends with NoRealIons.
  if (!(total > 0.0)) Fatal(ExitStatus::NoRealIons, "RealIons <=0\n");
  const double volume = dX * dY * dZ;
  // dose/total is the dose per unit of weight; dose (at/cm^2) times area (A^2) over volume (A^3)
  // is atoms per A^3 times 1e-16, and 1e-16/1e-24 gives the factor 1e8 for at/cm^3.
  const double c = (dose / total) * area / volume * 1e8;

  // One row per cell at its lower corner in nm, with a blank line after each run of k and another
  // after each plane i.
  if (text != 0) {
    const std::string textFile = GridFileName("histo3D.dat", species);
    WriteResultFile("# Error: SaveHisto3D, Can't create ", textFile, [&](std::ostream& out) {
      out << Format("# Real Ions    = %.1lf\n", total)
          << Format("# Virtual Ions = %lld\n", static_cast<long long>(record.Positions.Count()))
          << Format("# Real Ions outside = %4.2lf %%\n", outside * 100 / total)
          << Format("# Volume cell  = %lg cm^3\n", volume * 1e-24);
      out << "# Format:\n#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)\n";
      for (int i = 0; i < GridCells; ++i) {
        for (int j = 0; j < GridCells; ++j) {
          for (int k = 0; k < GridCells; ++k)
            out << Format("%10.2lf %10.2lf %10.2lf %13.4lg\n", i * dX * 0.1, (j * dY + yMin) * 0.1,
                          (k * dZ + zMin) * 0.1, cells[i][j][k] * c);
          out << "\n";
        }
        out << "\n";
      }
      return bool(out);
    });
  }

  // The scaling comes after the text table, because that table multiplies by c itself; scaling
  // earlier would apply c twice.
  for (auto& plane : cells)
    for (auto& row : plane)
      for (double& cell : row) cell *= c;
  const std::string binaryFile = GridFileName("histo3D.bin", species);
  WriteResultFile("# Error: SaveHisto3D, Can't create ", binaryFile, [&](std::ostream& out) {
    // Layout: three int32 cell counts, six double bounds in A (x from 0), then the 50^3 cells with
    // k running fastest.
    const std::int32_t n = GridCells;
    for (int axis = 0; axis < 3; ++axis) PutLittleEndian(out, &n, sizeof n);
    const double bounds[6] = {0.0, xMax, yMin, yMax, zMin, zMax};
    for (double b : bounds) PutLittleEndian(out, &b, sizeof b);
    for (auto& plane : cells)
      for (auto& row : plane)
        for (double cell : row) PutLittleEndian(out, &cell, sizeof cell);
    return bool(out);
  });
}

void WriteIonCoordinates(const Histo3D& record, int species, double dose) {
  const std::string file = GridFileName("coordinates.dat", species);
  WriteResultFile("# Error: WriteIonCoordinates, Can't create ", file, [&](std::ostream& out) {
    out << "# Format\n#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)\n";
    double weights = 0.0;
    record.Positions.ForEach([&](const PositionSample& s) {
      // The real-ion count in the footer sums every sample's weight, the non-finite ones included.
      weights += s.Weight;
      // Seven significant digits read a weight back to 1e-6 relative, however small.
      out << Format("%10.2lf %10.2lf %10.2lf %12.7g %10.2lf\n", s.X, s.Y, s.Z, s.Weight, s.Path);
    });
    out << "# Dose (at/cm^2) Real_Ions Virtual_Ions\n";
    out << Format("# %14g %9.0lf %12lld\n", dose, weights,
                  static_cast<long long>(record.Positions.Count()));
    return bool(out);
  });
}
