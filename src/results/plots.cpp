#include "results/plots.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "config/atom.h"
#include "config/case.h"
#include "config/input.h"
#include "config/parameters.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/unwritten.h"
#include "results/histo_files.h"
#include "transport/hist.h"
#include "transport/simulator.h"

// gnuplot 5.4 refuses "set data style", "set notime" and "set nolog": the commands
// below use "set style data", "unset timestamp" and "unset log" for them. Its option
// "-pointsize" takes no value (the value would be loaded as a command file and gnuplot
// would exit), so the point size goes in as the X resource it stands for.

GnuplotWindow HistogramPipe;
GnuplotWindow SplittingPipe;
GnuplotWindow DamagePipe;

namespace {
// The output directory goes into the plot commands inside double quotes: a name that
// could end the quoted text (or hold control characters) would let the input file's
// name change the commands, so such a run draws no plots.
bool OutputDirectoryFitsPlots() {
  for (unsigned char c : OutputDir)
    if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

void OpenWindow(GnuplotWindow& window, const char* geometry, const std::string& title) {
  if (!OutputDirectoryFitsPlots()) {
    std::cerr << "# Warning: the output directory name holds double quotes, backslashes or "
                 "control characters; window "
              << title << " is not opened and its plots are skipped\n";
    return;
  }
  window.Open(
      {"-fn", "8x16", "-geometry", geometry, "-title", title, "-xrm", "gnuplot*pointsize: 3"},
      title);
}

struct HistogramHeader {
  int Trajectories = 0;
  double RealIons = 0.0;
  double VirtualIons = 0.0;
};

// The first line of a hidden depth file: a mark, the jobs, the real and virtual ions.
HistogramHeader ReadHistogramHeader(const std::string& file) {
  std::ifstream in(file);
  if (!in)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: ShowFinalState1D, File " + file + " not found\n");
  std::string line;
  HistogramHeader header;
  bool complete = false;
  if (std::getline(in, line) && !line.empty()) {
    std::istringstream values(line.substr(1));
    complete = bool(values >> header.Trajectories >> header.RealIons >> header.VirtualIons);
  }
  if (!complete)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: ShowFinalState1D, File " + file + " has no histogram header\n");
  return header;
}
}  // namespace

void OpenRunHistogramWindow(const std::string& inputFileName) {
  OpenWindow(HistogramPipe, "550x600+0+0", "DOPING_HISTOGRAM:" + inputFileName);
}

void OpenCaseHistogramWindow(const std::string& caseName) {
  OpenWindow(HistogramPipe, "550x600+0+0", "HISTOGRAM: " + caseName);
}

void OpenSplittingWindow() { OpenWindow(SplittingPipe, "350x400+400+100", "SPLITTING_DEPTHS"); }

void OpenDamageWindow() { OpenWindow(DamagePipe, "550x600+550+0", "DAMAGE_HISTOGRAM"); }

void ShowFinalState1D(const std::string& name, const std::string& gpInit, const std::string& gpPlot,
                      int postScript) {
  // One curve per species of the molecule, titled by its element.
  std::vector<std::string> files, titles;
  HistogramHeader last;
  for (const int species : DistinctProjectiles(CurrentProjectiles)) {
    files.push_back(SpeciesFileName(".", name, species));
    titles.push_back(SpeciesNumber(species).Symbol());
    last = ReadHistogramHeader(files.back());
  }

  GnuplotWindow& window = HistogramPipe;
  window.Write("set style data lines; set log y\n");
  window.Write("set xlabel \"Depth (nm)\"\n");
  window.Write("set ylabel \"Conc. (at/cm^3)\"\n");
  window.Write(Format("set title \"Trajectories = %d, Real ION = %g, Virtual ION = %g\"\n",
                      last.Trajectories, last.RealIons, last.VirtualIons));
  window.Write(gpInit + "\n");
  window.Write("plot ");
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (k > 0) window.Write(",");
    window.Write("\"" + files[k] + "\" t \"" + titles[k] + "\" " + gpPlot);
  }
  window.Write("\n");
  window.Flush();
  if (postScript) SavePlotPS(window, name, 0);
  window.Write("reset\n");
}

void SavePlotPS(GnuplotWindow& pipe, const std::string& name, int format) {
  pipe.Write("set term post portrait enh color solid \"Helvetica\" 8\n");
  pipe.Write(format == 0 ? "set size 0.7,0.35; set format y \"10^{%T}\"\n"
                         : "set size 0.7,0.35; set format \n");
  pipe.Write("set output \"" + OutputDir + "/" + name + ".ps\"\n");
  pipe.Write("unset timestamp; set title; replot\n");
  pipe.Write(std::string(pipe.ScreenTerminal()) + "; unset timestamp; set title\n");
  pipe.Flush();
}

void GnuplotHardCopy(GnuplotWindow& pipe, const std::string& name) { SavePlotPS(pipe, name, 1); }

void SaveSplittingDepths(const Hist& histogram, int species, unsigned job) {
  const std::string file = OutputDir + "/RE_Depths." + Format("%02d", species);
  std::string line = Format("%u\t", job);
  for (int i = 0; i < histogram.Zones; ++i) line += Format("%g\t", histogram.ZoneDepth[i] * 0.1);
  line += "\n";
  std::FILE* out = std::fopen(file.c_str(), "a+");
  bool written = out && std::fputs(line.c_str(), out) != EOF && std::fflush(out) == 0;
  if (out) {
    const int reason = errno;  // of a failed write, which the close must not hide
    const bool closed = std::fclose(out) == 0;
    if (!written) errno = reason;
    written = written && closed;
  }
  if (!written) ReportUnwrittenResult("# ERROR, I can not write in ", file);

  GnuplotWindow& window = SplittingPipe;
  window.Write(Format("set title \"Split. zones = %d\"\n", histogram.Zones + 1));
  window.Write("set xlabel \"Times\"\n");
  window.Write("set ylabel \"Depth (nm)\"\n");
  window.Write("unset log y\n");
  window.Write("set style data lines\n");
  window.Write("plot \"" + file + "\" notitle");
  for (int i = 1; i < histogram.Zones; ++i)
    window.Write(Format(",\"%s\" u 1:%d notitle", file.c_str(), i + 2));
  window.Write("\n");
  window.Flush();
}

void ShowAmorphization(const std::string& gpInitDamage, const std::string& gpPlotDamage) {
  GnuplotWindow& window = DamagePipe;
  window.Write("set style data lines; unset log; set grid\n");
  window.Write("set xlabel \"Depth (nm)\"\n");
  window.Write("set ylabel \"%Amorphization\"\n");
  window.Write("set title \"Percentage of Amorphization\"\n");
  window.Write(gpInitDamage + "\n");
  window.Write("plot \"" + OutputDir + "/Amorph1D.dat\" u 1:3 " + gpPlotDamage + "\n");
  window.Flush();
}

namespace {
// The projectiles of a case, as its set-up takes them.
void TakeCaseProjectiles(Simulator& sim, const SimulationCase& simulationCase) {
  CurrentProjectiles = simulationCase.Projectiles;
  sim.Parameters.CurrentSpecies = simulationCase.ImplantedAtom;
  if (CurrentProjectiles[0] == 0) CurrentProjectiles[0] = sim.Parameters.CurrentSpecies;
}

std::string CaseName(const SimulatorParameters& p, int caseNumber) {
  return p.HSTFile + Format("%02d", caseNumber);
}

// A directory without the depth histogram of the first case holds no finished case of
// this input: nothing is opened or created then.
void RefuseWithoutResults(Simulator& sim) {
  TakeCaseProjectiles(sim, SimulationCases.Begin->Data);
  const std::string first =
      SpeciesFileName(".", CaseName(sim.Parameters, 1), CurrentProjectiles[0]);
  if (std::ifstream(first)) return;
  Fatal(ExitStatus::BadArgumentOrUnreadableFile,
        "# Error: ShowAllFinalStates, the results directory " + OutputDir +
            " holds no results to plot (" + first +
            " is not there); run the input without the plot-only argument first\n");
}
}  // namespace

void ShowAllFinalStates(Simulator& sim) {
  SimulatorParameters& p = sim.Parameters;
  RefuseWithoutResults(sim);
  int k = 1;
  for (auto* node = SimulationCases.Begin; node; node = node->Next, ++k) {
    TakeCaseProjectiles(sim, node->Data);
    const std::string caseName = CaseName(p, k);
    OpenCaseHistogramWindow(caseName);
    if (p.ShowDamage) OpenDamageWindow();
    ShowFinalState1D(caseName, p.GPInit, p.GPPlot, 1);
    if (p.ShowDamage) {
      ShowAmorphization(p.GPInitDamage, p.GPPlotDamage);
      GnuplotHardCopy(DamagePipe, "Amorph1D.dat");
    }
    std::cout << "Implant " << k << ". Press enter\n" << std::flush;
    std::getchar();
  }
}
