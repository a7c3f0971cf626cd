#include "results/pearson.h"

#include <cmath>
#include <string_view>

#include "config/input.h"
#include "core/format.h"
#include "core/number_writer.h"
#include "core/unwritten.h"
#include "transport/hist.h"

DepthMoments ComputeMoments(const Hist& h) {
  DepthMoments m;
  // The moments are those of the profile: final states above the surface are in no
  // bin, so they are not part of the weight either.
  for (int i = 0; i < HistogramEntries; ++i) m.Weight += h.DepthHisto[i];
  const double R = m.Weight;
  if (!(R > 0.0)) return m;
  // Each bin at its centre; the last entry holds the samples at the deepest depth itself.
  auto depth = [&](int i) { return i < 100 ? BinCentre(i, h.MaxSampleDepth) : h.MaxSampleDepth; };
  double first = 0.0;
  for (int i = 0; i < HistogramEntries; ++i) first += depth(i) * h.DepthHisto[i];
  m.Mean = first * (1.0 / R);
  double s2 = 0.0, s3 = 0.0, s4 = 0.0;
  for (int i = 0; i < HistogramEntries; ++i) {
    const double d = depth(i) - m.Mean;
    s2 += d * d * h.DepthHisto[i];
    s3 += d * d * d * h.DepthHisto[i];
    s4 += d * d * d * d * h.DepthHisto[i];
  }
  s2 *= 1.0 / R;
  s3 *= 1.0 / R;
  s4 *= 1.0 / R;
  m.Straggle = std::sqrt(s2);
  m.Skewness = s3;
  m.Kurtosis = s4;
  if (m.Straggle != 0.0) {
    m.Skewness = s3 / (m.Straggle * m.Straggle * m.Straggle);
    m.Kurtosis = s4 / (s2 * s2);
  }
  return m;
}

namespace {
// The file's text: the moments, then the two profiles or the line that says why there
// are none.
std::string PearsonIVText(const Hist& h) {
  NumberWriter out;
  const DepthMoments m = ComputeMoments(h);
  // Every atom left the target (or was given up above it): moments of 0 would read as
  // a range at the surface.
  if (!(m.Weight > 0.0)) {
    out << "#  Pearson IV moments:\n" << NoImplantedAtomLine << "\n";
    return out.Text;
  }
  const double sigma = m.Straggle, gamma = m.Skewness, beta = m.Kurtosis, m1 = m.Mean;
  out << "#  Pearson IV moments:\n"
      << "# Mean range m1 = " << m1 << "\n"
      << "# Straggle   m2 = " << sigma << "\n"
      << "# Skewness   m3 = " << gamma << "\n"
      << "# Kurtosis   m4 = " << beta << "\n";
  const std::string_view none = "# Cannot generate a Pearson IV\n";
  const double A = 10.0 * beta - 12.0 * gamma * gamma - 18.0;
  const double b1 = -gamma * sigma * (beta + 3.0) / A;
  const double b0 = -sigma * sigma * (4.0 * beta - 3.0 * gamma * gamma) / A;
  const double b2 = -(2.0 * beta - 3.0 * gamma * gamma - 6.0) / A;
  // A mean at the surface or a degenerate moment set has no profile either: the
  // divisions below would give no finite value.
  if (!(h.RealIons > 0.0) || m1 == 0.0 || A == 0.0 || !(b1 * b1 - 4.0 * b0 * b2 < 0.0)) {
    out << none;
    return out.Text;
  }
  const double D = h.MaxSampleDepth * 0.01;
  const double Q = std::sqrt(4.0 * b0 * b2 - b1 * b1);
  const double binWidth = h.MaxSampleDepth * 0.01 * 1e-8;  // cm
  double P[101], G[101], depth[101];
  double areaP = 0.0, areaG = 0.0;
  int points = 0;
  // The profiles at the bin centres, as the depth histogram's file gives them.
  for (double x = 0.5 * D; x < h.MaxSampleDepth && points < 101; x += D, ++points) {
    const double d = x - m1;
    P[points] = std::exp(std::log(std::fabs(b2 * d * d + b0 + b1 * d) * (1.0 / m1) * (1.0 / m1)) *
                             (1.0 / (2.0 * b2)) -
                         ((2.0 * b1 + b1 / b2) / Q) * std::atan2(2.0 * b2 * d + b1, Q));
    G[points] = 0.39894228037538715 * (1.0 / sigma) *
                std::exp(-d * d * 0.5 * (1.0 / sigma) * (1.0 / sigma));
    depth[points] = x;
    areaP += P[points] * binWidth;
    areaG += G[points] * binWidth;
  }
  // A moment set within rounding of the Gaussian one (b2 near 0) overflows the
  // power: it has no Pearson IV that these numbers can give.
  if (!(std::isfinite(areaP) && areaP > 0.0 && std::isfinite(areaG) && areaG > 0.0)) {
    out << none;
    return out.Text;
  }
  // Both profiles carry the dose that the depth histogram holds, as its file does.
  const double dose = h.Dose * (m.Weight / h.RealIons);
  for (int i = 0; i < points; ++i)
    out << depth[i] * 0.1 << " " << dose * G[i] / areaG << " " << dose * P[i] / areaP << "\n";
  return out.Text;
}
}  // namespace

void WritePearsonIV(const Hist& h, const std::string& path, Replacement replacement) {
  WriteResultFile("# Error: SavePearsonIV, Can't create ", path, PearsonIVText(h), replacement);
}

void SavePearsonIV(const Hist& histogram, int species, Replacement replacement) {
  WritePearsonIV(histogram, OutputDir + Format("/PearsonIV_%02d.dat", species), replacement);
}
