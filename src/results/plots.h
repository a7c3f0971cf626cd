// The master's gnuplot windows (depth histograms, rare-event split depths, damage
// profile), the plots it sends them with their PostScript copies in the output
// directory, the "RE_Depths." history files, and the plot-only mode that shows the
// saved results of an earlier run case by case.
#pragma once

#include <string>

#include "results/gnuplot_window.h"

class Hist;
class Simulator;

// Process-wide windows, empty until opened; never closed before the process ends.
extern GnuplotWindow HistogramPipe;
extern GnuplotWindow SplittingPipe;
extern GnuplotWindow DamagePipe;

// The run's depth window, titled "DOPING_HISTOGRAM:" and the input file name.
void OpenRunHistogramWindow(const std::string& inputFileName);
// The plot-only mode's depth window of one case, titled "HISTOGRAM: " and the case name.
void OpenCaseHistogramWindow(const std::string& caseName);
void OpenSplittingWindow();
void OpenDamageWindow();

// Plots the hidden depth files ".NAME_SS" of the current projectiles into
// HistogramPipe, one curve per species titled by its element and followed by gpPlot,
// with a PostScript copy NAME.ps when postScript is not 0. A missing file, or one
// without its header line, ends the process with status 300.
void ShowFinalState1D(const std::string& name, const std::string& gpInit, const std::string& gpPlot,
                      int postScript);

// A PostScript copy of the window's current plot as OUTPUTDIR/NAME.ps; format 0 labels
// the y axis as powers of ten, any other value with gnuplot's default labels.
void SavePlotPS(GnuplotWindow& pipe, const std::string& name, int format);
void GnuplotHardCopy(GnuplotWindow& pipe, const std::string& name);

// Appends the job number and the species' split depths (nm) to "RE_Depths.SS" and
// replots SplittingPipe; a file that cannot be written ends the process with 301.
void SaveSplittingDepths(const Hist& histogram, int species, unsigned job);

// Plots "Amorph1D.dat" of the output directory into DamagePipe.
void ShowAmorphization(const std::string& gpInitDamage, const std::string& gpPlotDamage);

// The plot-only mode: for every case, new windows, its saved depth histograms (and the
// damage profile when ShowDamage is On) with their PostScript copies, then a prompt
// answered with Enter. It writes no result file; an output directory without the first
// case's depth histogram ends the process with status 300, naming the directory.
void ShowAllFinalStates(Simulator& sim);
