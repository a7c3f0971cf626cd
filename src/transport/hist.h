// Per-species depth samples of the finished ions, the depth histograms built from them
// and the rare-event split zones: the master collects the samples and places the zones
// where the ions seen so far thin out by halves; the slaves split particles at them.
#pragma once

#include "core/spilled_array.h"

struct DepthSample {
  double Depth;   // A, depth of the final state
  double Weight;  // statistical weight
  double Value;   // path length when REType is not 0, else the depth again
};

// Where the counted final states of a species went: stopped in the target, left
// through the surface, left through the back, given up at MaxDepth or the step limits.
enum class FinalKind { Implanted, BackScattered, Transmitted, Abandoned };
constexpr int FinalKinds = 4;

// The final states of a case by kind: their number and their weight.
struct FinalStateTally {
  double Count[FinalKinds] = {};
  double Weight[FinalKinds] = {};
  void Add(FinalKind kind, double weight) {
    Count[static_cast<int>(kind)] += 1.0;
    Weight[static_cast<int>(kind)] += weight;
  }
  void Add(const FinalStateTally& other) {
    for (int k = 0; k < FinalKinds; ++k) {
      Count[k] += other.Count[k];
      Weight[k] += other.Weight[k];
    }
  }
};

constexpr int MaxSplitZones = 20;
constexpr int HistogramEntries = 101;  // 100 bins and the entry for samples at the maximum

class Hist {
 public:
  explicit Hist(SampleMemory& memory = MergedSampleMemory()) : Samples(memory) {}
  Hist(const Hist&) = delete;
  Hist& operator=(const Hist&) = delete;

  // Sets up a case: equal zones up to the maximum depth, empty samples.
  void Initialize(int RareEvent, double maxDepth, double dose);
  void AddSample(double depth, double weight, double value) {
    Samples.Add(DepthSample{depth, weight, value});
  }
  // Rebuilds the histograms, extremes and real-ion sum from the samples; a sample above
  // the surface is in no bin but counts in the real ions. Only the samples added since
  // the last rebuild are binned, unless a range grew or the samples were emptied: then
  // all are binned afresh. The bins are the same either way, since every bin sums its
  // samples in the order they were added.
  void MakeHistograms();
  // Places zone i where the weight before it reaches 1 - 0.5^(i+1) of the binned weight.
  void SplitDepths();

  double Dose = 0.0;
  double RealIons = 0.0;
  double MaxValue = 0.0;
  SpilledArray<DepthSample> Samples;
  int RareEvent = 0;
  int Zones = 0;
  double ZoneDepth[MaxSplitZones] = {};
  double DepthHisto[HistogramEntries] = {};
  double ValueHisto[HistogramEntries] = {};
  double ErrorHisto[HistogramEntries] = {};
  double MaxSampleDepth = 1.0;
  double MinSampleDepth = 0.0;
  // The samples of the case by kind (the master's merge counts them; emptied by
  // Initialize).
  FinalStateTally Tally;

 private:
  // Bins every sample from position `first` on into the ranges.
  void Bin(std::int64_t first);

  // What the last rebuild binned: the first `BinnedCount` samples of the filling
  // `BinnedGeneration`, in the ranges `BinnedDepthRange` and `BinnedValueRange`, with
  // their sample counts per depth bin and their weight.
  std::int64_t BinnedCount = 0;
  unsigned BinnedGeneration = 0;
  double BinnedDepthRange = 0.0, BinnedValueRange = 0.0;
  double SampleCounts[HistogramEntries] = {};
  double BinnedWeight = 0.0;
  // Extremes of the binned samples, before the empty ranges are replaced.
  double SeenMaxDepth = 0.0, SeenMinDepth = 1e10, SeenMaxValue = 0.0;
};

// The centre (A) of bin i of a histogram that covers [0, maximum] in 100 bins: the depth
// that the result files and the moments give the bin.
inline double BinCentre(int i, double maximum) { return (i + 0.5) * maximum * 0.01; }

// One record per species number; slot 0 is never used, so projectiles are 1 to 9.
constexpr int SpeciesSlots = 10;
extern Hist (&SpeciesHistograms)[SpeciesSlots];
