/*
 * Writes a species' depth histogram and its histogram of the third sample value as text of bin
 * centre (nm) and concentration, each bin's weight turned into at/cm^3 with the dose, the real
 * ions and the bin width.
 */
#include "results/histo_files.h"

#include "config/input.h"
#include "core/format.h"
#include "core/number_writer.h"
#include "core/unwritten.h"
#include "transport/hist.h"

std::string SpeciesFileName(const char* prefix, const std::string& name, int species) {
  return OutputDir + "/" + prefix + name + Format("_%02d", species);
}

// f divides by the bin width, MaxSampleDepth/100 A, with 1e8 turning 1/A into 1/cm: dose 1e15,
// RealIons 1000 and MaxSampleDepth 1000 A give f = 1e19.
void SaveHisto(const Hist& h, int species, const std::string& name, int fullDose, int jobsDone,
               unsigned jobsRequested, Replacement replacement) {
  // Concentration per unit of histogram weight; a species without samples is written
  // as zeros instead of NaN.
  double f =
      h.RealIons > 0.0 ? h.Dose * 100 * (1.0 / h.RealIons) * 1e8 * (1.0 / h.MaxSampleDepth) : 0.0;
  // A case of 0 implants merges one job: count it as one requested.
  if (fullDose == 0) f = f * jobsDone / (jobsRequested ? jobsRequested : 1u);
  const std::string file = SpeciesFileName(".", name, species);
  NumberWriter text;
  // The header "# jobs realIons samples" is what the joining of dose-split cases and the plot
  // titles read back.
  text << "# " << jobsDone << " " << h.RealIons << " " << h.Samples.Count() << "\n";
  for (int i = 0; i < 100; ++i)
    text << BinCentre(i, h.MaxSampleDepth) * 0.1 << " " << h.DepthHisto[i] * f << " "
         << (h.DepthHisto[i] - h.ErrorHisto[i]) * f << " "
         << (h.DepthHisto[i] + h.ErrorHisto[i]) * f << "\n";
  WriteResultFile("# Error: SaveHisto, Can't create ", file, text.Text, replacement);
}

void SaveHistoR(const Hist& h, int species, const std::string& name, Replacement replacement) {
  // The same conversion as in SaveHisto, with MaxValue as the range of the third value instead of
  // MaxSampleDepth.
  const double f = h.RealIons > 0.0 ? ((h.Dose * 100) / h.RealIons) * 1e8 / h.MaxValue : 0.0;
  const std::string file = SpeciesFileName(".D_", name, species);
  NumberWriter text;
  text << "#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n"
       << "# " << h.RealIons << " " << h.Samples.Count() << "\n"
       << "#  Distance_travelled(nm), Conc. (at/cm^3\n";
  for (int i = 0; i < 100; ++i)
    text << BinCentre(i, h.MaxValue) * 0.1 << " " << h.ValueHisto[i] * f << "\n";
  WriteResultFile("# Error: SaveHistoR, Can't create ", file, text.Text, replacement);
}
