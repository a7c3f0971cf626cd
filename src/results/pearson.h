// Pearson IV fit, by its first four moments, of a species' depth histogram: the moments,
// a Gaussian of the same mean and straggle and the Pearson IV profile, both scaled to
// the dose that stays in the target, written to "PearsonIV_%02d.dat" in the output directory.
#pragma once

#include <string>

#include "core/files.h"

class Hist;

// Moments of the depth histogram (A): mean, straggle, skewness and kurtosis, and the
// histogram's weight that they are normalised by (the samples in the target).
struct DepthMoments {
  double Weight = 0.0;
  double Mean = 0.0;
  double Straggle = 0.0;
  double Skewness = 0.0;
  double Kurtosis = 0.0;
};

DepthMoments ComputeMoments(const Hist& histogram);

// The line that replaces the moments when no atom is in the depth profile.
inline constexpr const char* NoImplantedAtomLine =
    "# No implanted atom: the depth profile is empty, so it has no moments and no Pearson IV";

// Writes the file at the given path; an unopened file is skipped silently.
void WritePearsonIV(const Hist& histogram, const std::string& path,
                    Replacement replacement = Replacement::Lasting);

void SavePearsonIV(const Hist& histogram, int species,
                   Replacement replacement = Replacement::Lasting);
