// The non-local electronic-stopping cache: for every (ion, layer) pair met during a
// case, the selected stopping model tabulated over the one-electron radius rs and the
// velocity v, read from or written to its file under TABLES3DDIR, and interpolated.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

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
  double Stopping(double v, double Z1, double rs);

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
