// Measures the nuclear energy loss of the engine against the binary collisions it
// stands for: the universal (ZBL) screening's scattering integral and reduced nuclear
// stopping, and a harness that runs ion jobs into an amorphous layer with every
// electronic loss off and books, per step, the path, the energy lost and every partner
// (its impact parameter and the energy it received against the pair table's transfer).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transport/job_harness.h"

// The universal screening of atomic numbers Z1, Z2 (screening length in A).
struct UniversalPair {
  double Z1, M1, Z2, M2;  // atomic numbers, masses (amu)
  // Centre-of-mass scattering angle (rad) at the laboratory energy E (eV) and impact
  // parameter p (A), by the scattering integral.
  double Theta(double E, double p) const;
  // Energy transferred (eV) to the target atom at rest.
  double Transfer(double E, double p) const;
  // Nuclear stopping cross-section (eV A^2) of the impact parameters below `radius`.
  double Stopping(double E, double radius) const;
  // The ZBL fit of the universal reduced nuclear stopping, in eV A^2.
  double ZblStopping(double E) const;
};

// Atom densities (at/A^3).
constexpr double SiliconDensity = 4.99e22 * 1e-24;

// Accumulated measurements of a run of the harness.
struct NuclearLossBook {
  // Energy bins [Edges[k], Edges[k+1]) by the projectile's energy at the start of a step.
  std::vector<double> Edges;
  std::vector<double> Path, Lost, ZblLoss, BinaryLoss;  // per energy bin
  // By the number of kept partners of a step (1, 2, 3, 4 and more): steps, partners,
  // energy given to the partners and their pair-table transfers.
  static constexpr int PartnerClasses = 4;
  double Steps[PartnerClasses] = {}, Partners[PartnerClasses] = {};
  double Given[PartnerClasses] = {}, Binary[PartnerClasses] = {};
  // By impact parameter: bins of width ImpactWidth up to the interaction radius.
  static constexpr double ImpactWidth = 0.25;
  std::vector<double> ImpactCount, ImpactGiven, ImpactBinary;
  // By energy bin and impact parameter band of width BandWidth up to BandWidth x Bands:
  // partners, for the density of partners at each energy.
  static constexpr int Bands = 4;
  static constexpr double BandWidth = 0.5;
  std::vector<double> BandCount;  // Bands per energy bin
  // Partners per N pi d(p^2) path of energy bin k and band b (0 without path).
  double BandDensity(size_t k, int b) const;
  double TotalPath = 0, FreePath = 0, CollisionSteps = 0, FreeFlights = 0;
  double Unlisted = 0;  // energy lost in steps whose partners were not all launched
  // Partners within 1 A of a partner of the step before (the same atom met again: no two
  // silicon atoms lie that close), their energy, and the candidates that the engine
  // dropped as partners of the step before.
  double Repeated = 0, RepeatedGiven = 0, Dropped = 0;
  // Steps that found candidates but kept no partner (all were dropped as partners of the
  // step before), and the path the free flight that replaced them flew.
  double AllDropped = 0, AllDroppedPath = 0;

  double LossRatio() const;      // energy lost / ZBL loss over all bins
  double RepeatedShare() const;  // share of the partners' energy that atoms met again got
  std::string Report() const;    // the tables, for the test's output
};

// Runs `ions` ions of the projectile (species 1 of the input) and books them. The input
// must hold an amorphous layer with electronic stopping "None", and the electronic losses
// must be off (NoElectronicLoss). Displacement and stop energies of the input should be small
// so that every partner is launched (its energy and impact parameter are read from its
// recoil, which is dropped at once).
NuclearLossBook MeasureNuclearLoss(JobHarness& harness, const UniversalPair& pair, int ions,
                                   std::vector<double> edges);

// Switches the electronic losses off while alive, for a run whose stopping model is
// "None": the non-local stopping tables of the process are emptied, so that they are
// read again for that model (a run of another model may have left its own), and every
// pair of atomic numbers of the list gets a local-loss table of zeros. At the end the
// local tables before are put back and the non-local ones emptied again.
class NoElectronicLoss {
 public:
  explicit NoElectronicLoss(std::vector<int> atomicNumbers);
  ~NoElectronicLoss();

 private:
  struct Saved {
    int Zmax, Zmin;
    std::unique_ptr<double[]> Table;
  };
  std::vector<Saved> saved_;
};
