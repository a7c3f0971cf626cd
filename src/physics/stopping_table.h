// The non-local electronic-stopping cache: for every (ion, layer) pair met during a
// case, the selected stopping model tabulated over the one-electron radius rs and the
// velocity v, read from or written to its file under TABLES3DDIR, and interpolated.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "physics/stopping_models.h"

class STP {
 public:
  static constexpr int Elements = 104;  // atomic numbers 0..103
  static constexpr int LayerSlots = 5;  // the layers a run may have
  static constexpr int RsPoints = 300;
  static constexpr int VelocityPoints = 2750;
  static constexpr std::size_t TableSize = std::size_t(RsPoints) * VelocityPoints;

  // [Z][layer]: null until the pair's table is read or computed; element [k][i] of a
  // table, at k x VelocityPoints + i, belongs to rs = 0.001 + 0.02 k, v = 0.001 + 0.002 i.
  std::unique_ptr<double[]> Table[Elements][LayerSlots];

  // Stopping (eV/A) of the ion Z1 at velocity v (atomic units) in the electron gas of
  // radius rs (bohr) of the layer CurrentLayerIndex. The first request of a pair reads
  // its cache file or computes and saves its table. Inside the table the value is
  // interpolated between nodes that sit at v = 0.002 i and rs = 0.02 j, each holding the
  // value computed 0.001 further on; outside it the model is evaluated directly.
  double Stopping(double v, double Z1, double rs) { return Interpolate(TableOf(Z1), v, Z1, rs); }

  // The table of the ion Z1 in the layer CurrentLayerIndex, read or computed on the
  // first request; a caller that asks many times for one ion takes it once.
  const double* TableOf(double Z1);
  // That table when it is already there, else nullptr.
  const double* Loaded(double Z1) const;
  // Stopping() on that table.
  static double Interpolate(const double* table, double v, double Z1, double rs);

  // Where rs falls among the rows of a table: the lower row (-1 when rs lies outside
  // the table) and the weight of the row above it. A caller that asks for one rs at
  // many velocities works it out once.
  struct RsPlace {
    int Row;
    double Weight;
  };
  static RsPlace Place(double rs);
  // Interpolate() with rs placed beforehand.
  static double Interpolate(const double* table, double v, double Z1, double rs, RsPlace place);
  // The lookup at velocities in the column of v, read ahead at a velocity close to the
  // one that will be asked for, as a line in the velocity: while 500 v' lies in
  // [From, To), Interpolate() at v' is Offset + Slope v' up to roundings. The range is
  // empty when the velocity or rs lies outside the table.
  struct Line {
    double Offset, Slope;
    double From, To;
  };
  static Line Peek(const double* table, double v, RsPlace place);

  // Releases every table.
  void Free();

  // The cache file of the ion z for the selected models and CurrentRS0, under the
  // TABLES3DDIR prefix.
  static std::string CacheName(int z);

 private:
  const double* Load(int z);
};

// The process's cache; emptied at the end of every case.
extern STP StoppingTables;

// Node j of rs lies at 0.02 j, node i of v at 0.002 i; a node is taken when the
// truncated coordinate lies in the table (j in [0, 298], i in [0, 2748]), that is when
// the coordinate itself lies in (-1, 299) or (-1, 2749).
inline STP::RsPlace STP::Place(double rs) {
  const double r = 50 * rs;
  if (!(r > -1 && r < 299)) return {-1, 0.0};
  const int j = static_cast<int>(r);
  return {j, rs * 300 * 0.16666666666666666 - j};
}

inline double STP::Interpolate(const double* table, double v, double Z1, double rs, RsPlace place) {
  const double w = 500 * v;
  if (place.Row < 0 || !(w > -1 && w < 2749)) return SelectedStopping(v, Z1, rs);
  const int i = static_cast<int>(w);
  const double tv = v * 2750 * 0.18181818181818182 - i;
  const double* low = table + std::size_t(place.Row) * VelocityPoints + i;
  const double* high = low + VelocityPoints;
  const double a0 = low[0] + (low[1] - low[0]) * tv;
  const double a1 = high[0] + (high[1] - high[0]) * tv;
  return a0 + (a1 - a0) * place.Weight;
}

inline STP::Line STP::Peek(const double* table, double v, RsPlace place) {
  const double w = 500 * v;
  if (place.Row < 0 || !(w >= 0 && w < 2749)) return {0.0, 0.0, INFINITY, -INFINITY};
  const int i = static_cast<int>(w);
  const double* low = table + std::size_t(place.Row) * VelocityPoints + i;
  const double* high = low + VelocityPoints;
  // In column i (inside the table, at the same rs) the lookup is A + B (500 v - i), A
  // and B the rs-weighted value and rise of the column's two rows.
  const double A = low[0] + (high[0] - low[0]) * place.Weight;
  const double B = (low[1] - low[0]) + ((high[1] - high[0]) - (low[1] - low[0])) * place.Weight;
  return {A - B * i, B * 500, double(i), double(i) + 1};
}

inline double STP::Interpolate(const double* table, double v, double Z1, double rs) {
  return Interpolate(table, v, Z1, rs, Place(rs));
}
