// Measures the electronic stopping that a random medium takes from an ion: whole ions
// run into amorphous silicon, and every step books its path and the energy it lost to
// electrons (what the step lost less what its partners received), by the ion's energy
// at the start of the step. Set against the SRIM-2013 cross-sections of silicon.
#pragma once

#include <string>
#include <vector>

#include "transport/job_harness.h"

// The SRIM-2013 electronic stopping cross-sections of one ion in silicon, read from the
// table of the shared reference data (columns Z1, keV per nucleon, eV per 1e15 at/cm^2).
class SrimSilicon {
 public:
  // Ends the calling test with a failure when the file holds no row of Z1.
  SrimSilicon(const std::string& file, int Z1, double M1);
  // Se (eV per 1e15 at/cm^2) at the energy E (eV): log-log interpolation, and below the
  // first row its continuation in proportion to the velocity.
  double At(double E) const;
  // The energy (eV) below which At is the continuation.
  double FirstEnergy() const { return perNucleon_.front() * 1000 * mass_; }

 private:
  double mass_;
  std::vector<double> perNucleon_, stopping_;  // keV/u, eV per 1e15 at/cm^2
};

// The electronic losses that a run books: all of them, the local loss of close
// encounters alone (the non-local stopping model "None"), or the non-local alone (the
// local tables of the run's pairs hold zeros).
enum class ElectronicPart { Both, Local, NonLocal };

struct ElectronicRun {
  int Z1;
  double M1;
  std::string Stopping = "Our", Ionization = "ZBL";
  ElectronicPart Part = ElectronicPart::Both;
};

// The energies at which a run reports, each over the steps that begin within 5 % of it.
struct ElectronicStoppingBook {
  std::vector<double> Energies;               // eV
  std::vector<double> Path, Lost, Reference;  // per energy: A, eV, eV (SRIM x N x path)
  double Unlisted = 0;  // energy lost in steps whose partners were not all launched

  // Measured and reference Se at energy k, eV per 1e15 at/cm^2.
  double Measured(size_t k) const;
  double Srim(size_t k) const;
};

// Runs `ions` ions from 5 % above the highest energy down to 5 % below the lowest into
// amorphous silicon (displacement and stop energies of 0.001 eV, so that every partner
// is launched and read) and books the steps. The non-local tables are read afresh for
// the run's models.
ElectronicStoppingBook MeasureElectronicStopping(const ElectronicRun& run, const SrimSilicon& srim,
                                                 int ions, std::vector<double> energies);

// The atom density of silicon of the reference data, at/A^3.
constexpr double SrimSiliconDensity = 0.04994;
