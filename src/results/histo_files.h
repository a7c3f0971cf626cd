// The hidden per-species histogram files of the master: the depth histogram (read back
// by the plots and by the joining of dose-split cases) and the histogram of the third
// sample value (path length, or depth).
#pragma once

#include <string>

#include "core/files.h"

class Hist;

// ".NAME_SS": the depth histogram as concentrations; with fullDose 0 scaled to the
// share of the dose implanted so far (jobsDone of jobsRequested).
void SaveHisto(const Hist& histogram, int species, const std::string& name, int fullDose,
               int jobsDone, unsigned jobsRequested,
               Replacement replacement = Replacement::Lasting);

// ".D_NAME_SS": the histogram of the third sample value.
void SaveHistoR(const Hist& histogram, int species, const std::string& name,
                Replacement replacement = Replacement::Lasting);

// "OUTPUTDIR/PREFIX%s_%02d" for the hidden files of a species.
std::string SpeciesFileName(const char* prefix, const std::string& name, int species);
