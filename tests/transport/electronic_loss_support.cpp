/*
 * Measures an ion's electronic stopping in amorphous silicon and compares it with a SRIM table.
 * SrimSilicon reads one ion's rows of that table into parallel vectors of keV per nucleon and Se,
 * and At interpolates between them. MeasureElectronicStopping runs whole ions through a job and
 * books each step's path and electronic loss under the reported energies near the step's starting
 * energy. NoLocalLoss zeroes the run's local-loss tables for the run's lifetime. Measured and Srim
 * turn the booked sums into cross-sections.
 */
#include "transport/electronic_loss_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "physics/inel.h"
#include "physics/stopping_table.h"

SrimSilicon::SrimSilicon(const std::string& file, int Z1, double M1) : mass_(M1) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int Z;
    double perNucleon, Se;
    // Rows of other ions and unparsable lines are skipped, so the table keeps the file's row
    // order.
    if (fields >> Z >> perNucleon >> Se && Z == Z1) {
      perNucleon_.push_back(perNucleon);
      stopping_.push_back(Se);
    }
  }
  if (perNucleon_.size() < 2) {
    ADD_FAILURE() << "no stopping of Z = " << Z1 << " in " << file;
    // A two-row table of zeros lets At run without reading past the end after the failure is
    // recorded.
    perNucleon_ = {1, 2}, stopping_ = {0, 0};
  }
}

double SrimSilicon::At(double E) const {
  // eV to keV per nucleon: 10 keV boron (11.009) gives 0.908 keV/u.
  const double perNucleon = E / 1000 / mass_;
  // Below the first row Se grows as the square root of the energy: a quarter of the first row's
  // energy gives half its Se.
  if (perNucleon <= perNucleon_.front()) return stopping_.front() * std::sqrt(perNucleon / perNucleon_.front());
  size_t k = 1;
  while (k + 1 < perNucleon_.size() && perNucleon_[k] < perNucleon) ++k;
  // t is the energy's fraction of the way between rows k-1 and k on a log scale.
  const double t = std::log(perNucleon / perNucleon_[k - 1]) / std::log(perNucleon_[k] / perNucleon_[k - 1]);
  return stopping_[k - 1] * std::pow(stopping_[k] / stopping_[k - 1], t);
}

// Both sums cover every step in the bin, so this is a path-weighted mean; a bin with no steps
// gives 0/0, which is NaN.
double ElectronicStoppingBook::Measured(size_t k) const {
  // eV/A over at/A^3 is eV A^2; 1e-15 eV cm^2 is 10 eV A^2.
  return Lost[k] / (Path[k] * SrimSiliconDensity) / 10;
}

double ElectronicStoppingBook::Srim(size_t k) const {
  return Reference[k] / (Path[k] * SrimSiliconDensity) / 10;
}

namespace {
std::string AmorphousSiliconInput(const ElectronicRun& run, double energy) {
  std::ostringstream in;
  in << "Atom X " << run.Z1 << " " << run.M1 << " 519\nAtom Si 14 28.086 519\n"
     << "XTal 2 6 0 0 0 0.001\nXTal 2 6 0.25 0.25 0.25 0.001\nAmorphous 2\n"
     << "Stopping[ " << (run.Part == ElectronicPart::Local ? "None" : run.Stopping) << " ]\n"
     << "Ionization[ " << run.Ionization << " ]\n"
     << "Dose 1e10 Projectiles 1 0\nENERGY " << energy
     << "\nThresholdEnergy 0.001 Seed1 1802 Seed2 9373\n";
  return in.str();
}

// Gives the run's pairs local-loss tables of zeros while alive, and puts the tables
// before back at the end.
class NoLocalLoss {
 public:
  explicit NoLocalLoss(std::vector<int> atomicNumbers) {
    for (int a : atomicNumbers)
      for (int b : atomicNumbers) {
        if (a < b) continue;
        // Only pairs with a >= b are touched, so only Table[larger][smaller] is swapped.
        saved_.push_back({a, b, std::move(LocalStopping.Table[a][b])});
        LocalStopping.Table[a][b] = std::make_unique<double[]>(Inel::Points);  // zeros
      }
  }
  ~NoLocalLoss() {
    for (Saved& s : saved_) LocalStopping.Table[s.Zmax][s.Zmin] = std::move(s.Table);
  }

 private:
  struct Saved {
    int Zmax, Zmin;
    std::unique_ptr<double[]> Table;
  };
  std::vector<Saved> saved_;
};
}  // namespace

ElectronicStoppingBook MeasureElectronicStopping(const ElectronicRun& run, const SrimSilicon& srim,
                                                 int ions, std::vector<double> energies) {
  ElectronicStoppingBook book;
  book.Energies = energies;
  book.Path.assign(energies.size(), 0);
  book.Lost.assign(energies.size(), 0);
  book.Reference.assign(energies.size(), 0);
  double highest = 0, lowest = 1e300;
  for (double E : energies) highest = std::max(highest, E), lowest = std::min(lowest, E);
  // The 5 % margins let the lowest and highest bins fill their whole windows.
  const double top = 1.05 * highest, bottom = lowest / 1.05;

  JobHarness harness(AmorphousSiliconInput(run, top), {run.Z1, 14});
  StoppingTables.Free();  // another run's models may have left theirs
  std::unique_ptr<NoLocalLoss> noLocal;
  // Built after the harness, so it restores the tables before the harness is destroyed.
  if (run.Part == ElectronicPart::NonLocal) noLocal = std::make_unique<NoLocalLoss>(std::vector<int>{run.Z1, 14});
  Simulator& sim = harness.Sim();
  for (int ion = 0; ion < ions; ++ion) {
    StartIon(sim);
    while (sim.IonStack.Count > 0) {
      const Particle before = sim.IonStack.Begin->Data;
      if (before.Status != PROJECTILE || before.Energy < bottom) break;
      const long double partnersBefore = NSimMean;
      const int stackBefore = sim.IonStack.Count, resultsBefore = sim.ResultList.Count;
      if (!StepIon(sim)) break;
      const bool stopped = sim.ResultList.Count > resultsBefore;
      const Particle& after = stopped ? sim.ResultList.End->Data : sim.IonStack.Begin->Data;
      const int kept = static_cast<int>(NSimMean - partnersBefore);
      // A stopped ion leaves the stack for the result list, so one is added back to count only new
      // recoils.
      const int launched = sim.IonStack.Count - stackBefore + (stopped ? 1 : 0);
      // The partners' energies from their recoils at the tail of the stack, dropped.
      double given = 0;
      for (int n = 0; n < launched; ++n) {
        const Particle& recoil = sim.IonStack.End->Data;
        given += recoil.Energy + sim.CurrentLayer.Sites.Goto(recoil.Site.Basis + 1)->Data.Energy1;
        sim.IonStack.DeleteLast();
      }
      const double E0 = before.Energy, path = after.Path - before.Path;
      const double electronic = E0 - after.Energy - given;
      // A partner that was counted but not launched has unknown energy, so the step goes to
      // Unlisted and not to any bin.
      if (launched != kept) {
        book.Unlisted += electronic;
        continue;
      }
      for (size_t k = 0; k < energies.size(); ++k)
        if (E0 >= energies[k] / 1.05 && E0 < energies[k] * 1.05) {
          book.Path[k] += path;
          book.Lost[k] += electronic;
          // Srim divides out the same path and density, leaving SRIM's Se averaged over the steps,
          // weighted by path.
          book.Reference[k] += path * SrimSiliconDensity * srim.At(E0) * 10;
        }
    }
    // Recoils still on the stack would otherwise be stepped with the next ion.
    sim.IonStack.DeleteAll();
  }
  StoppingTables.Free();
  return book;
}
