// The non-local electronic-stopping cache: for every (ion, layer) pair met during a
// case, the selected stopping model tabulated over the one-electron radius rs and the
// velocity v, read from or written to its file under TABLES3DDIR, and interpolated.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "core/hot_path.h"
#include "core/lanes.h"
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
  // Place() of the four rs from rs on, the same operations on each: their rows from row
  // on and their weights from weight on.
  static void PlaceFour(const double* rs, int* row, double* weight);
  // Interpolate() with rs placed beforehand.
  static double Interpolate(const double* table, double v, double Z1, double rs, RsPlace place);
  // The lookup at velocities in the column of v, read ahead at a velocity close to the
  // one that will be asked for, as a line in the velocity: while 500 v' lies in
  // [From, To), Interpolate() at v' is Offset + Slope v' up to roundings. The range is
  // empty when the velocity or rs lies outside the table. Four at a time, a lane each:
  // the velocities from v on at the rows and weights of PlaceFour() from row and weight
  // on.
  struct Lines {
    DoubleQuad Offset, Slope;
    DoubleQuad From, To;
  };
  static void PeekFour(const double* table, const double* v, const int* row, const double* weight,
                       Lines& lines);

  // Releases every table.
  void Free();

  // The cache file of the ion z for the selected models and CurrentRS0, under the
  // TABLES3DDIR prefix.
  static std::string CacheName(int z);
  // What that table is built from, which its cache records (physics/stopping_cache.h):
  // the ion, the two models and CurrentRS0 in full, since the name rounds it.
  static std::string CacheSource(int z);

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

HotPathHelper void STP::PlaceFour(const double* rs, int* row, double* weight) {
  DoubleQuad x;
  std::memcpy(&x, rs, sizeof x);
  const DoubleQuad r = 50 * x;
  const MaskQuad inside = r > -1 && r < 299;
  // Outside the table the row is -1 whatever the conversion would give.
  const IntLanes j = __builtin_convertvector(inside ? r : 0.0, IntLanes);
  DoubleQuad lower;
  Widen(j, lower);
  const DoubleQuad w = x * 300 * 0.16666666666666666 - lower;
  const IntLanes rows = MaskWords(inside) ? j : -1;
  const DoubleQuad weights = inside ? w : 0.0;
  std::memcpy(row, &rows, sizeof rows);
  std::memcpy(weight, &weights, sizeof weights);
}

HotPathHelper void STP::PeekFour(const double* table, const double* v, const int* row,
                                 const double* weight, Lines& lines) {
  using LongQuad = long long __attribute__((vector_size(32)));
  DoubleQuad w, rowWeight;
  IntLanes rows;
  std::memcpy(&w, v, sizeof w);
  std::memcpy(&rowWeight, weight, sizeof rowWeight);
  std::memcpy(&rows, row, sizeof rows);
  w = 500 * w;
  LongQuad wideRows;
  Widen(rows, wideRows);
  const MaskQuad inside = wideRows >= 0 && w >= 0 && w < 2749;
  // A lane outside the table reads the first column of the first two rows, and drops it.
  const IntLanes insideRows = MaskWords(inside);
  const IntLanes i = __builtin_convertvector(inside ? w : 0.0, IntLanes);
  const IntLanes at = (insideRows ? rows : 0) * VelocityPoints + i;
  // The two values of each lane's column in its lower row, then in its upper row.
  DoublePair low[4], high[4];
  for (int lane = 0; lane < 4; ++lane) {
    std::memcpy(&low[lane], table + at[lane], sizeof low[lane]);
    std::memcpy(&high[lane], table + at[lane] + VelocityPoints, sizeof high[lane]);
  }
  const DoubleQuad low01 = __builtin_shufflevector(low[0], low[1], 0, 1, 2, 3);
  const DoubleQuad low23 = __builtin_shufflevector(low[2], low[3], 0, 1, 2, 3);
  const DoubleQuad high01 = __builtin_shufflevector(high[0], high[1], 0, 1, 2, 3);
  const DoubleQuad high23 = __builtin_shufflevector(high[2], high[3], 0, 1, 2, 3);
  const DoubleQuad low0 = __builtin_shufflevector(low01, low23, 0, 2, 4, 6);
  const DoubleQuad low1 = __builtin_shufflevector(low01, low23, 1, 3, 5, 7);
  const DoubleQuad high0 = __builtin_shufflevector(high01, high23, 0, 2, 4, 6);
  const DoubleQuad high1 = __builtin_shufflevector(high01, high23, 1, 3, 5, 7);
  // In column i (inside the table, at the same rs) the lookup is A + B (500 v - i), A
  // and B the rs-weighted value and rise of the column's two rows.
  const DoubleQuad A = low0 + (high0 - low0) * rowWeight;
  const DoubleQuad B = (low1 - low0) + ((high1 - high0) - (low1 - low0)) * rowWeight;
  DoubleQuad column;
  Widen(i, column);
  lines.Offset = inside ? A - B * column : 0.0;
  lines.Slope = inside ? B * 500 : 0.0;
  lines.From = inside ? column : INFINITY;
  lines.To = inside ? column + 1 : -INFINITY;
}

inline double STP::Interpolate(const double* table, double v, double Z1, double rs) {
  return Interpolate(table, v, Z1, rs, Place(rs));
}
