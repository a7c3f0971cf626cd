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
  Tally = FinalStateTally{};
  BinnedCount = 0;
}

void Hist::MakeHistograms() {
  // The samples binned last time still lead when the samples were not emptied since;
  // otherwise all are binned.
  const bool kept =
      BinnedCount > 0 && BinnedGeneration == Samples.Generation() && BinnedCount <= Samples.Count();
  std::int64_t fresh = kept ? BinnedCount : 0;
  if (!kept) {
    SeenMaxDepth = 0.0;
    SeenMinDepth = 1e10;
    SeenMaxValue = 0.0;
  }
  Samples.ForEach(fresh, [&](const DepthSample& s) {
    if (s.Depth > SeenMaxDepth) SeenMaxDepth = s.Depth;
    if (s.Depth < SeenMinDepth) SeenMinDepth = s.Depth;
    if (s.Value > SeenMaxValue) SeenMaxValue = s.Value;
  });
  // With every sample at or above the surface (or none at all) the ranges would be
  // empty: keep the set-up's range of 1 A so that no bin index divides by zero.
  const double depthRange = SeenMaxDepth > 0.0 ? SeenMaxDepth : 1.0;
  const double valueRange = SeenMaxValue > 0.0 ? SeenMaxValue : 1.0;
  if (!kept || depthRange != BinnedDepthRange || valueRange != BinnedValueRange) {
    for (int k = 0; k < HistogramEntries; ++k)
      DepthHisto[k] = ValueHisto[k] = SampleCounts[k] = 0.0;
    BinnedWeight = 0.0;
    fresh = 0;
  }
  MaxSampleDepth = BinnedDepthRange = depthRange;
  MaxValue = BinnedValueRange = valueRange;
  MinSampleDepth = Samples.Count() == 0 ? 0.0 : SeenMinDepth;
  Bin(fresh);
  BinnedCount = Samples.Count();
  BinnedGeneration = Samples.Generation();
  RealIons = BinnedWeight;
  for (int k = 0; k < HistogramEntries - 1; ++k)
    ErrorHisto[k] = SampleCounts[k] != 0.0 ? DepthHisto[k] / std::sqrt(SampleCounts[k]) : 1e10;
  ErrorHisto[HistogramEntries - 1] = SampleCounts[HistogramEntries - 1];
}

void Hist::Bin(std::int64_t first) {
  // A final state above the surface (back-scattered or sputtered) is in no bin, however
  // close to the surface it stopped, but its weight counts in the real ions: the
  // profile then integrates to the dose that stays in the target.
  Samples.ForEach(first, [&](const DepthSample& s) {
    BinnedWeight += s.Weight;
    if (!(s.Depth >= 0.0)) return;
    const int i = static_cast<int>(std::trunc(s.Depth / BinnedDepthRange * 100.0));
    const double j = std::trunc(s.Value / BinnedValueRange * 100.0);
    DepthHisto[i] += s.Weight;
    if (j >= 0.0) ValueHisto[static_cast<int>(j)] += s.Weight;
    SampleCounts[i] += 1.0;
  });
}

void Hist::SplitDepths() {
  // The zones halve the weight that the histogram holds: the real ions also count the
  // final states above the surface, which no bin holds, and would push every deep zone
  // to the last bin.
  double binned = 0.0;
  for (int k = 0; k < HistogramEntries; ++k) binned += ValueHisto[k];
  for (int i = 0; i < Zones; ++i) {
    const double target = (1.0 - std::pow(0.5, i + 1)) * binned;
    double sum = 0.0;
    int j = 0;
    for (; j < HistogramEntries - 1; ++j) {
      sum += ValueHisto[j];
      if (sum > target) break;
    }
    ZoneDepth[i] = (j - 1) * 0.01 * MaxValue;
  }
}
