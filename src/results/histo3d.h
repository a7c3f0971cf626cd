// Final positions of each projectile species in the surface frame, with the 50^3
// concentration grid built from them and the coordinate list, both written at the end
// of a case by the master.
#pragma once

#include "core/spilled_array.h"

struct PositionSample {
  double X;  // depth, A
  double Y;  // lateral coordinates of the surface frame, A
  double Z;
  double Weight;
  double Path;  // path length travelled, A
};

constexpr int GridCells = 50;

class Histo3D {
 public:
  void AddSample(double x, double y, double z, double weight, double path) {
    Positions.Add(PositionSample{x, y, z, weight, path});
  }

  SpilledArray<PositionSample> Positions;
  double Cells[GridCells][GridCells][GridCells];
};

// One record per species number; slot 0 is never used.
extern Histo3D (&SpeciesGrids)[10];

// "Ion.SS.histo3D.dat" (only with text set) and "Ion.SS.histo3D.bin": the grid as
// concentrations in at/cm^3 for the dose over the window area (A^2).
void SaveHisto3D(Histo3D& record, int species, int text, double dose, double area);

// "Ion.SS.coordinates.dat": every final position in merge order.
void WriteIonCoordinates(const Histo3D& record, int species, double dose);
