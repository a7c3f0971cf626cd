#include "results/collect.h"

#include <iomanip>
#include <iostream>

#include "config/parameters.h"
#include "core/terminal.h"
#include "results/histo3d.h"
#include "results/histo_files.h"
#include "results/pearson.h"
#include "results/plots.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace {
bool CountedStatus(ParticleStatus status) {
  return status == BACK_SCATTERED || status == IMPLANTED_ION || status == OUTSIDE_ION ||
         status == ION_NOT_FOLLOWED;
}

// Out of line, like PeriodicOutput, so that a profile of the master shows them apart.
[[gnu::noinline]] void PrintIonLine(unsigned job, double depth, const Particle& p) {
  std::cout << Terminal::Blue << Terminal::Bold << std::setw(7) << job << Terminal::Reset
            << std::setw(15) << std::setprecision(4) << depth * 0.1 << std::setw(15)
            << std::setprecision(10) << p.Weight << std::setw(15) << std::setprecision(4)
            << p.Path * 0.1 << " ";
  if (p.Status != IMPLANTED_ION)
    std::cout << Terminal::Red << StatusName(p.Status) << Terminal::Reset;
  // Not flushed here: the master flushes the lines in batches.
  std::cout << '\n';
}

// The periodic rebuild of the histograms, split zones, result files and plots.
[[gnu::noinline]] void PeriodicOutput(Simulator& sim, unsigned job) {
  SimulatorParameters& p = sim.Parameters;
  // The damage window plots the file: it must exist, and show the profile as it stands.
  if (p.ShowDamage) Damage.SaveAmorph1D();
  for (int k = 0; k < N_ATOMS && CurrentProjectiles[k] != 0; ++k) {
    const int species = CurrentProjectiles[k];
    p.CurrentSpecies = species;
    Hist& h = SpeciesHistograms[species];
    h.MakeHistograms();
    if (p.RareEvent != 0 && h.Zones > 0) h.SplitDepths();
    if (p.REShow) SaveSplittingDepths(h, species, job);
    SaveHisto(h, species, p.HSTFile, p.FullDoseOutput, static_cast<int>(job),
              static_cast<unsigned>(p.NumberOfImplants));
    SaveHistoR(h, species, p.HSTFile);
    if (p.PearsonIV) SavePearsonIV(h, species);
    if (p.ShowDamage) ShowAmorphization(p.GPInitDamage, p.GPPlotDamage);
  }
  if (p.ShowHisto1D) ShowFinalState1D(p.HSTFile, p.GPInit, p.GPPlot, 1);
}
}  // namespace

unsigned CollectIonResults(Simulator& sim) {
  SimulatorParameters& p = sim.Parameters;
  const unsigned job = sim.ImplantsDone;
  sim.RecordsReceived += static_cast<std::uint32_t>(sim.ResultList.Count);
  const Matrix& S = SurfaceMatrix;
  for (auto* node = sim.ResultList.Begin; node; node = node->Next) {
    const Particle& record = node->Data;
    if (!CountedStatus(record.Status)) continue;
    sim.CollisionsTotal += record.Collisions;
    sim.PathSum += record.Path;
    const Vector& a = record.Abs;
    const double depth = S.Row0(a.x, a.y, a.z);
    const double value = p.REType != 0 ? record.Path : depth;
    p.CurrentSpecies = record.Site.Species;
    SpeciesHistograms[record.Site.Species].AddSample(depth, record.Weight, value);
    SpeciesGrids[record.Site.Species].AddSample(depth, S.Row1(a.x, a.y, a.z), S.Row2(a.x, a.y, a.z),
                                                record.Weight, record.Path);
    PrintIonLine(job, depth, record);
  }
  // An interval of 0 means no periodic output.
  const unsigned interval = static_cast<unsigned>(p.REInterval);
  if (interval != 0 && job % interval == 0 && job > static_cast<unsigned>(p.REThreshold))
    PeriodicOutput(sim, job);
  Damage.EndIon();
  sim.ImplantsDone += 1;
  return sim.ImplantsDone;
}
