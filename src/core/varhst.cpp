/*
 * Keeps a histogram of VarHstBins equal bins starting at Min, whose width only ever widens. Locate
 * maps a value to its bin, and a value past the last bin makes Rescale spread the old contents
 * over wider bins by their overlap.
 */
#include "core/varhst.h"

#include <cmath>

#include "core/fatal.h"

void VarHst::Init(float min, float max) {
  Min = min;
  Max = max;
  // A hundredth of the range: for example, [0, 50) gives bins 0.5 wide.
  mAncho = (max - min) * 0.01f;
  Assert(mAncho>0);
}

void VarHst::Rescale(float newMin, float newMax, float beyond) {
  float nAncho = (newMax - newMin) * 0.01f;
  Assert(nAncho>0);
  // A width that is not larger leaves everything unchanged, Min and Max included.
  if (!(nAncho > mAncho)) return;

  // Each new bin takes every old bin's value times its overlap, divided by the new width. Doubling
  // the width therefore makes new bin 0 the mean of old bins 0 and 1.
  float rebinned[VarHstBins] = {};
  const float inverse = 1.0f / nAncho;
  const float oldEnd = VarHstBins * mAncho;
  int old = 0;
  for (int i = 0; i < VarHstBins; ++i) {
    const float low = i * nAncho;
    const float high = (i + 1) * nAncho;
    float sum = 0.0f;
    while (old < VarHstBins) {
      const float oldLow = old * mAncho;
      const float oldHigh = (old + 1) * mAncho;
      const float overlap = (oldHigh < high ? oldHigh : high) - (oldLow > low ? oldLow : low);
      if (overlap > 0.0f) sum += Bins[old] * overlap;
      if (oldHigh > high) break;  // the old bin goes on into the next new bin
      ++old;
    }
    // The part of a new bin lying past the old bins' end is filled at the rate beyond.
    if (beyond != 0.0f && high > oldEnd) sum += beyond * (high - (low > oldEnd ? low : oldEnd));
    rebinned[i] = sum * inverse;
  }
  for (int i = 0; i < VarHstBins; ++i) Bins[i] = rebinned[i];
  Min = newMin;
  Max = newMax;
  mAncho = nAncho;
}

int VarHst::Locate(double x, float beyond) {
  if (!std::isfinite(x) || x < 0.0) return -1;
  double e = std::trunc(x / mAncho);
  // With width 1, x = 130.4 gives e = 130, a new maximum of 132 and a width of 1.32, so x then
  // falls in bin 98.
  if (e > VarHstBins - 1) {
    const float newMax = static_cast<float>(e + 2.0) * mAncho;  // single precision
    if (!std::isfinite(newMax)) return -1;  // beyond any range a float can hold
    Rescale(Min, newMax, beyond);
    e = std::trunc(x / mAncho);
  }
  // The clamp covers a rescale that left the width unchanged or still too narrow for x.
  if (e > VarHstBins - 1) e = VarHstBins - 1;
  return static_cast<int>(e);
}

bool VarHst::Valid() const {
  if (!std::isfinite(Min) || !std::isfinite(Max) || !std::isfinite(mAncho)) return false;
  if (Min != 0.0f || !(mAncho > 0.0f)) return false;
  // Max must equal the bin count times the width, to within a thousandth of Max.
  if (std::fabs(Max - VarHstBins * mAncho) > 1e-3f * Max) return false;
  for (float bin : Bins)
    if (!std::isfinite(bin)) return false;
  return true;
}
