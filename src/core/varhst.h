// A histogram of exactly 100 bins whose range starts at 0 and can only widen: a value
// beyond the last bin stretches the range and re-bins the contents by overlap. The
// bins hold densities (per unit of depth), so re-binning averages them.
#pragma once

constexpr int VarHstBins = 100;

struct VarHst {
  float Bins[VarHstBins];
  float Min;
  float Max;
  float mAncho;  // bin width

  // Sets the range; the bins keep their values (the owner gives them theirs).
  void Init(float min, float max);

  // Widens the range to [newMin, newMax) and re-bins by overlap when the new width
  // is larger than the current one; otherwise nothing changes. The part of the new
  // range beyond the old one counts with the density `beyond` (0 for a histogram of
  // counts, 1 for one of factors).
  void Rescale(float newMin, float newMax, float beyond = 0.0f);

  // The bin of a value, widening the histogram first when the value lies beyond the
  // last bin; -1 for a negative or non-finite value (which is never booked).
  int Locate(double x, float beyond = 0.0f);

  // True for a range that can have come from this program: finite values, origin 0,
  // positive width and a maximum of about 100 widths. Used on histograms read from
  // a file or a message.
  bool Valid() const;
};
