/*
 * Reads back the hidden per-species depth histogram files written at the end of each case, sums
 * those of cases chained by DoseSplitting onto one common range, and writes one joined file per
 * group and species. JoinSplitting walks SimulationCases together with a 1-based case counter k: a
 * group starts at a case and takes in the next case for as long as the case before it has
 * DoseSplitting set. ReadHidden parses each file into a HiddenHistogram, and WriteJoined writes
 * the sum. A species whose file cannot be read in some case of its group gets a warning instead of
 * a joined file.
 */
#include "results/mainloop.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "config/case.h"
#include "config/input.h"
#include "config/parameters.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/unwritten.h"
#include "core/varhst.h"
#include "transport/hist.h"
#include "transport/simulator.h"

namespace {
// One hidden depth histogram as read back: header, bins and the end of its range (nm).
struct HiddenHistogram {
  char Mark = '#';
  int Jobs = 0;
  double RealIons = 0.0;
  int Samples = 0;
  VarHst Histogram;
};

// Each row gives depth, concentration and its low and high bounds, and only the concentration is
// kept; the result is copied to out only on success, so a failed read leaves out as it was.
bool ReadHidden(const std::string& name, HiddenHistogram& out) {
  std::ifstream in(name);
  HiddenHistogram h;
  if (!(in >> h.Mark >> h.Jobs >> h.RealIons >> h.Samples)) return false;
  for (float& bin : h.Histogram.Bins) bin = 0.0f;
  int rows = 0;
  double depth = 0, last = 0, concentration, low, high;
  while (rows < VarHstBins && in >> depth >> concentration >> low >> high) {
    h.Histogram.Bins[rows++] = static_cast<float>(concentration);
    last = depth;
  }
  // The last row gives the centre of bin 99.
  const double end = last * 100 * (1.0 / 99.5);
  // Example: a last row at 99.5 nm gives an end of 100 nm and bins 1 nm wide; a file without rows,
  // or with a last depth of 0 or less, is refused.
  if (rows == 0 || !(end > 0.0)) return false;
  h.Histogram.Min = 0.0f;
  h.Histogram.Max = static_cast<float>(end);
  h.Histogram.mAncho = static_cast<float>(end) * 0.01f;
  out = h;
  return true;
}

// The projectile species of a case as its set-up takes them, each number once.
std::vector<int> SpeciesOf(const SimulationCase& c) {
  // A copy, so that filling in the implanted atom leaves the case itself unchanged.
  std::array<int, N_ATOMS> projectiles = c.Projectiles;
  if (projectiles[0] == 0) projectiles[0] = c.ImplantedAtom;
  return DistinctProjectiles(projectiles);
}

void WriteJoined(const std::string& name, const HiddenHistogram& joined) {
  WriteResultFile("# Error: JoinSplitting, Can't create ", name, [&](std::ostream& out) {
    const VarHst& h = joined.Histogram;
    out << joined.Mark << " " << joined.Jobs << " " << joined.RealIons << " " << joined.Samples
        << "\n";
    // Only the bins up to the last non-zero one are written, each at its centre; an all-zero
    // histogram writes bin 0 alone.
    int last = 0;
    for (int i = 0; i < VarHstBins; ++i)
      if (h.Bins[i] != 0.0f) last = i;
    for (int i = 0; i <= last; ++i)
      out << static_cast<float>((i + 0.5) * h.mAncho) << " " << h.Bins[i] << "\n";
    out << "# The two first numbers after the # means:\n"
        << "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n"
        << "# Next numbers are:\n"
        << "#  Depth(nm), Conc. (at/cm^3)\n";
    return bool(out);
  });
}
}  // namespace

void JoinSplitting(Simulator& sim, int finishedCases) {
  const std::string& name = sim.Parameters.HSTFile;
  // Example: HSTFile "imp", case 2 and species 5 give OutputDir + "/.imp02_05".
  auto hiddenName = [&](int k, int p) {
    return OutputDir + "/." + name + Format("%02d_%02d", k, p);
  };
  auto* node = SimulationCases.Begin;
  int k = 1;
  // group numbers the joined files and k numbers the cases: with cases 1 and 2 chained and case 3
  // alone, group 1 joins cases 1 and 2, and group 2 is case 3.
  for (int group = 1; node && k <= finishedCases; ++group) {
    const std::vector<int> species = SpeciesOf(node->Data);
    std::vector<HiddenHistogram> sums(species.size());
    std::vector<bool> present(species.size());
    for (std::size_t i = 0; i < species.size(); ++i)
      present[i] = ReadHidden(hiddenName(k, species[i]), sums[i]);
    // The species of the group are those of its first case; the chained cases are read under the
    // same species numbers.
    bool chained = node->Data.DoseSplitting != 0;
    node = node->Next;
    ++k;
    while (chained) {
      if (!node) Fatal(ExitStatus::BrokenDoseChain, "# Error en MAINLOOP.CPP: JoinSplitting()\n");
      if (k > finishedCases) break;  // the rest of the chain did not run
      for (std::size_t i = 0; i < species.size(); ++i) {
        HiddenHistogram chunk;
        // A species that misses one file stays missing for the rest of the group, so no partial
        // sum is written for it.
        if (!present[i] || !ReadHidden(hiddenName(k, species[i]), chunk)) {
          present[i] = false;
          continue;
        }
        HiddenHistogram& sum = sums[i];
        // Both histograms are brought to the larger of the two ranges.
        if (sum.Histogram.Max > chunk.Histogram.Max)
          chunk.Histogram.Rescale(0.0f, sum.Histogram.Max);
        else
          sum.Histogram.Rescale(0.0f, chunk.Histogram.Max);
        // After the rescale both histograms share one range, so the bins add index by index.
        for (int b = 0; b < VarHstBins; ++b) sum.Histogram.Bins[b] += chunk.Histogram.Bins[b];
        sum.Jobs += chunk.Jobs;
        sum.RealIons += chunk.RealIons;
        sum.Samples += chunk.Samples;
      }
      chained = node->Data.DoseSplitting != 0;
      node = node->Next;
      ++k;
    }
    for (std::size_t i = 0; i < species.size(); ++i) {
      if (present[i]) {
        WriteJoined(OutputDir + "/" + name + Format("%02d_%02d", group, species[i]), sums[i]);
      } else {
        std::cerr << "# Warning: JoinSplitting, the depth histograms of species " << species[i]
                  << " of group " << group << " cannot be read; no joined file\n";
      }
    }
  }
}
