/*
 * Closes a case on the master. The collision and path sums become means, which are printed when
 * Verbose is set, and the final damage profile is written. Then, for each distinct projectile
 * species, the histograms are rebuilt and the profile, Pearson, splitting-depth, 3D and coordinate
 * files and the final-state account are written. Last, the case's samples and stopping tables are
 * released, and input is awaited when PAUSE is set.
 */
#include "results/final_state.h"

#include <algorithm>
#include <iostream>

#include "config/parameters.h"
#include "core/format.h"
#include "core/terminal.h"
#include "physics/stopping_table.h"
#include "results/final_account.h"
#include "results/histo3d.h"
#include "results/histo_files.h"
#include "results/pearson.h"
#include "results/plots.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/simulator.h"

void ShowProjectileSummary(const Hist& h, int species) {
  std::cout << "\nProjectile " << species << ",\tReal ions = " << h.RealIons
            << ",\tVirtual ions = " << h.Samples.Count() << "\n";
}

void SaveFinalState(Simulator& sim, int caseNumber) {
  SimulatorParameters& p = sim.Parameters;
  // The running sums become means here, so this must run once per case: PathSum is overwritten by
  // the mean path per collision, and NSimMean is divided by the same collision count.
  const long double C = static_cast<std::uint64_t>(sim.CollisionsTotal);
  const long double meanDistance = sim.PathSum / C;
  sim.PathSum = meanDistance;
  NSimMean = NSimMean / C;
  const long double R = p.InteractionRadius;
  // The jobs really merged: fewer than requested after an interrupt, and one for a
  // case of 0 implants.
  const unsigned merged = sim.ImplantsDone - 1;
  // Atoms per cylinder of radius R and mean-distance length, in A^3, scaled by 1e24 to cm^3:
  // NSimMean 2, mean distance 5 and R 1 give about 1.27e23.
  const long double effectiveDensity = 1e24L * NSimMean / (3.141592654L * meanDistance * R * R);
  if (p.Verbose) {
    // Switches the standard output to general notation, which the ion lines follow, and records
    // this in StandardOutputGeneral.
    std::cout.unsetf(std::ios::floatfield);
    StandardOutputGeneral = true;
    const double collisions = static_cast<double>(sim.CollisionsTotal);
    std::cout << "\n"
              << "Mean Distance     = " << static_cast<double>(meanDistance) << " (A)\n"
              << "Effective density = " << static_cast<double>(effectiveDensity)
              << " at/cm^3 (aprox.)\n"
              << "NSimMean          = " << static_cast<double>(NSimMean) << " at/col\n"
              << "NColMean          = " << collisions / std::max(merged, 1u) << " col/cascade\n"
              << "RotationMean      = " << sim.Rotations / collisions << " rot/total_iterations\n"
              << "Crowded turns     = " << sim.CrowdedTurns
              << " (amorphous turns kept with a site nearer than the centre)\n\n"
              << "Simultaneous col. = " << RepeatedPartners << " vs " << sim.CollisionsTotal
              << " total collisions (" << 100.0 * RepeatedPartners / collisions << " %)\n";
  }
  Damage.SaveAmorph1D();

  const std::string caseName = p.HSTFile + Format("%02d", caseNumber);
  for (const int species : DistinctProjectiles(CurrentProjectiles)) {
    p.CurrentSpecies = species;
    Hist& h = SpeciesHistograms[species];
    h.MakeHistograms();
    if (p.PearsonIV) SavePearsonIV(h, species);
    if (p.REShow) SaveSplittingDepths(h, species, sim.ImplantsDone);
    // Scaled as a complete case; the header counts the jobs really merged (fewer after
    // an interrupt).
    SaveHisto(h, species, caseName, p.FullDoseOutput, static_cast<int>(merged), merged);
    if (p.Verbose) ShowProjectileSummary(h, species);
    ShowFinalStateAccount(h, species, caseNumber);
    SaveHisto3D(SpeciesGrids[species], species, p.ASCII, h.Dose, p.WinA * p.WinB);
    if (p.ASCII) WriteIonCoordinates(SpeciesGrids[species], species, h.Dose);
  }
  // The case's files are written: its samples, and with them the spill file, go now.
  for (Hist& h : SpeciesHistograms) h.Samples.DeleteAll();
  for (Histo3D& grid : SpeciesGrids) grid.Positions.DeleteAll();
  StoppingTables.Free();
  if (p.PAUSE != 0) std::cin >> p.PAUSE;
}
