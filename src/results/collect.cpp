#include "results/collect.h"

#include <iostream>
#include <string>

#include "config/input.h"
#include "config/parameters.h"
#include "core/number_writer.h"
#include "core/sample_memory.h"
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

FinalKind KindOf(ParticleStatus counted) {
  switch (counted) {
    case IMPLANTED_ION:
      return FinalKind::Implanted;
    case BACK_SCATTERED:
      return FinalKind::BackScattered;
    case OUTSIDE_ION:
      return FinalKind::Transmitted;
    default:
      return FinalKind::Abandoned;
  }
}

// Room for every sample of the job before the first is added, so that a job is merged
// whole or, when memory runs out, not at all.
bool ReserveSamples(const List<Particle>& records) {
  std::size_t counted[SpeciesSlots] = {};
  for (auto* node = records.Begin; node; node = node->Next)
    if (CountedStatus(node->Data.Status)) ++counted[node->Data.Site.Species];
  for (int species = 0; species < SpeciesSlots; ++species)
    if (!SpeciesHistograms[species].Samples.Reserve(counted[species]) ||
        !SpeciesGrids[species].Positions.Reserve(counted[species]))
      return false;
  return true;
}

// Out of line, like PeriodicOutput, so that a profile of the master shows them apart.
// The line is built as text and written at once, its numbers in the standard output's
// notation (fixed from the case set-up on, general after a case end with Verbose on).
[[gnu::noinline]] void PrintIonLine(unsigned job, double depth, const Particle& p) {
  using namespace Terminal;
  static std::string line;
  line.clear();
  const std::ostream& out = std::cout;
  const auto notation =
      (out.flags() & std::ios::fixed) ? std::chars_format::fixed : std::chars_format::general;
  line += SequenceFor(out, Blue);
  line += SequenceFor(out, Bold);
  AppendInteger(line, job, 7);
  line += SequenceFor(out, Reset);
  AppendNumber(line, depth * 0.1, notation, 4, 15);
  AppendNumber(line, p.Weight, notation, 10, 15);
  AppendNumber(line, p.Path * 0.1, notation, 4, 15);
  line += ' ';
  if (p.Status != IMPLANTED_ION) {
    line += SequenceFor(out, Red);
    line += StatusName(p.Status);
    line += SequenceFor(out, Reset);
  }
  // Not flushed here: the master flushes the lines in batches.
  line += '\n';
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// The periodic rebuild of the histograms, split zones, result files and plots.
[[gnu::noinline]] void PeriodicOutput(Simulator& sim, unsigned job) {
  SimulatorParameters& p = sim.Parameters;
  // The damage window plots the file: it must exist, and show the profile as it stands.
  if (p.ShowDamage) Damage.SaveAmorph1D(Replacement::Interim);
  for (const int species : DistinctProjectiles(CurrentProjectiles)) {
    p.CurrentSpecies = species;
    Hist& h = SpeciesHistograms[species];
    h.MakeHistograms();
    if (p.RareEvent != 0 && h.Zones > 0) h.SplitDepths();
    if (p.REShow) SaveSplittingDepths(h, species, job);
    SaveHisto(h, species, p.HSTFile, p.FullDoseOutput, static_cast<int>(job),
              static_cast<unsigned>(p.NumberOfImplants), Replacement::Interim);
    SaveHistoR(h, species, p.HSTFile, Replacement::Interim);
    if (p.PearsonIV) SavePearsonIV(h, species, Replacement::Interim);
    if (p.ShowDamage) ShowAmorphization(p.GPInitDamage, p.GPPlotDamage);
  }
  if (p.ShowHisto1D) ShowFinalState1D(p.HSTFile, p.GPInit, p.GPPlot, 1);
}
}  // namespace

unsigned CollectIonResults(Simulator& sim) {
  SimulatorParameters& p = sim.Parameters;
  const unsigned job = sim.ImplantsDone;
  const Matrix& S = SurfaceMatrix;
  // The samples beyond the memory bound go to the results directory.
  MergedSampleMemory().Place(OutputDir);
  if (!ReserveSamples(sim.ResultList)) return 0;
  sim.RecordsReceived += static_cast<std::uint32_t>(sim.ResultList.Count);
  for (auto* node = sim.ResultList.Begin; node; node = node->Next) {
    const Particle& record = node->Data;
    if (!CountedStatus(record.Status)) continue;
    sim.CollisionsTotal += record.Collisions;
    sim.PathSum += record.Path;
    const Vector& a = record.Abs;
    const double depth = S.Row0(a.x, a.y, a.z);
    const int species = record.Site.Species;
    p.CurrentSpecies = species;
    Hist& h = SpeciesHistograms[species];
    h.AddSample(depth, record.Weight, p.REType != 0 ? record.Path : depth);
    h.Tally.Add(KindOf(record.Status), record.Weight);
    SpeciesGrids[species].AddSample(depth, S.Row1(a.x, a.y, a.z), S.Row2(a.x, a.y, a.z),
                                    record.Weight, record.Path);
    PrintIonLine(job, depth, record);
  }
  // An interval of 0 means no periodic output.
  const unsigned interval = static_cast<unsigned>(p.REInterval);
  if (interval != 0 && job % interval == 0 && job > static_cast<unsigned>(p.REThreshold))
    PeriodicOutput(sim, job);
  sim.ImplantsDone += 1;
  return sim.ImplantsDone;
}
