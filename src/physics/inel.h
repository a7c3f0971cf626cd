// Local (impact-parameter dependent) inelastic stopping: for every pair of atomic
// numbers a function F of the distance between the two nuclei, tabulated once on 1000
// points, cached in a file under TABLES3DDIR and interpolated; and the loss of one
// ion-partner encounter, F integrated along both paths and weighted by a function of
// the ion's velocity.
#pragma once

#include <memory>
#include <string>

#include "core/atom.h"
#include "core/list.h"
#include "core/vector.h"
#include "physics/screening.h"
#include "target/edt3d.h"


class Inel {
 public:
  static constexpr int Elements = 100;  // atomic numbers up to 99 on both sides
  static constexpr int Points = 1000;

  // [Zmax][Zmin], the larger atomic number first: a pair's 1000 values, value n computed
  // at 0.001 + 0.015 n A and looked up at 0.015 n A; null until read or computed.
  std::unique_ptr<double[]> Table[Elements][Elements];
  // The universal screening of the pair whose screening was set last, and its
  // screening length (A).
  SSF Screening;
  double ScreeningLength = 0;

  // F(r) of the pair (r in A, either order of Z1 and Z2); the first request of a pair
  // reads its cache file or computes and saves its table. From r = 14.985 A on, F is
  // computed directly.
  double FFF(double r, double Z1, double Z2);

  // The local loss (eV) of the ion Z1, M1 (amu) that goes from X0 along the unit
  // direction u over L (A) with the energy going from E0 to E1 (eV), while the partner
  // Z2 goes from P0 to P1; after the collision the ion moves by Q h and the partner by
  // |P1 - P0| / 6 along K per sub-step (h = L / 6), the ion's velocity staying that of
  // E0. Uses the process's cache LocalStopping.
  static double PathLoss(double Z1, double M1, const Vector& X0, const Vector& u, double E0,
                         double E1, double L, double Z2, const Vector& P0, const Vector& P1,
                         const Vector& K, const Vector& Q);

  // The whole electronic loss (eV) of one collision step of the particle with its
  // partners: the local loss of every partner that holds an atom, plus the non-local
  // loss along the step's displacement A in the density table, whose neighbour term
  // takes the first such partner's atomic number. E1 is the energy after the step and Q
  // the ion's outgoing vector; cell is where the step lies in the table's frame.
  static double StepLoss(const Particle& particle, const List<Particle>& partners, const EDT& table,
                         double E1, const Vector& A, const Vector& Q, const EDT::CellPath& cell);

  // "InelLocal_<smaller Z>_<larger Z>.dat" under the TABLES3DDIR prefix.
  static std::string CacheName(int zmin, int zmax);
  // What that table is built from, which its cache records: the pair, as in the name.
  static std::string CacheSource(int zmin, int zmax);

 private:
  int ScreenedZmax = 0;  // the pair that Screening holds
  int ScreenedZmin = 0;

  void UseScreening(int zmax, int zmin);
  const double* Load(double Zmax, double Zmin);
  // The table of the pair (either order), read or computed on its first request.
  const double* PairTable(double Z1, double Z2);
  double F(double p, double Zmax, double Zmin) const;
  double I(double t0) const;
};

// The process's cache; its tables serve every case of the run.
extern Inel LocalStopping;
