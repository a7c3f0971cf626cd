#include "transport/hist.h"

#include <cmath>
#include <string>

#include "core/fatal.h"

// Never destroyed, like the input lists: the samples stay reachable to the end.
Hist (&SpeciesHistograms)[SpeciesSlots] = *new Hist[1][SpeciesSlots];

void Hist::Initialize(int rareEvent, double maxDepth, double dose) {
  Dose = dose;
  RareEvent = rareEvent;
  if (rareEvent < 0) Fatal(ExitStatus::BadRareEvent, "# Error: Hist::Initialize, RareEvent < 0\n");
  // Checked before the product: a huge RareEvent must not overflow the conversion.
  const double zones = std::trunc(rareEvent * 3.321928095);
  if (zones > MaxSplitZones)
    Fatal(ExitStatus::BadRareEvent,
          "# Error: Hist::Initialize, Max number of orders of magnitude reached\n");
  Zones = static_cast<int>(zones);
  MaxSampleDepth = 1.0;
  MinSampleDepth = 0.0;
  for (int i = 0; i < Zones; ++i) ZoneDepth[i] = (i + 1) * maxDepth * (1.0 / Zones);
  for (int k = 0; k < HistogramEntries; ++k) DepthHisto[k] = ValueHisto[k] = 0.0;
  Samples.DeleteAll();
}

void Hist::AddSample(double depth, double weight, double value) {
  Samples.Add(DepthSample{depth, weight, value});
}

void Hist::MakeHistograms() {
  for (int k = 0; k < HistogramEntries; ++k) DepthHisto[k] = ValueHisto[k] = ErrorHisto[k] = 0.0;
  MaxSampleDepth = 0.0;
  MinSampleDepth = 1e10;
  MaxValue = 0.0;
  for (auto* node = Samples.Begin; node; node = node->Next) {
    const DepthSample& s = node->Data;
    if (s.Depth > MaxSampleDepth) MaxSampleDepth = s.Depth;
    if (s.Depth < MinSampleDepth) MinSampleDepth = s.Depth;
    if (s.Value > MaxValue) MaxValue = s.Value;
  }
  // With every sample at or above the surface (or none at all) the ranges would be
  // empty: keep the set-up's range of 1 A so that no bin index divides by zero.
  if (MaxSampleDepth <= 0.0) MaxSampleDepth = 1.0;
  if (MaxValue <= 0.0) MaxValue = 1.0;
  if (Samples.Count == 0) MinSampleDepth = 0.0;

  // A final state above the surface (back-scattered or sputtered) is in no bin, however
  // close to the surface it stopped, but its weight counts in the real ions: the
  // profile then integrates to the dose that stays in the target.
  RealIons = 0.0;
  for (auto* node = Samples.Begin; node; node = node->Next) {
    const DepthSample& s = node->Data;
    RealIons += s.Weight;
    if (!(s.Depth >= 0.0)) continue;
    const int i = static_cast<int>(std::trunc(s.Depth / MaxSampleDepth * 100.0));
    const double j = std::trunc(s.Value / MaxValue * 100.0);
    DepthHisto[i] += s.Weight;
    if (j >= 0.0) ValueHisto[static_cast<int>(j)] += s.Weight;
    ErrorHisto[i] += 1.0;
  }
  for (int k = 0; k < HistogramEntries - 1; ++k)
    ErrorHisto[k] = ErrorHisto[k] != 0.0 ? DepthHisto[k] / std::sqrt(ErrorHisto[k]) : 1e10;
}

void Hist::SplitDepths() {
  for (int i = 0; i < Zones; ++i) {
    const double target = (1.0 - std::pow(0.5, i + 1)) * RealIons;
    double sum = 0.0;
    int j = 0;
    for (; j < HistogramEntries - 1; ++j) {
      sum += ValueHisto[j];
      if (sum > target) break;
    }
    ZoneDepth[i] = (j - 1) * 0.01 * MaxValue;
  }
}
