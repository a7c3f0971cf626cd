#include "target/thermal.h"

#include <cmath>

#include "core/fatal.h"

ThermalAmplitudes ThermalTable{};

namespace {
// |z| with P(0 < Z < z) = k/4097: the rational approximation of Abramowitz and Stegun
// 26.2.23 of the upper-tail quantile of p = 0.5 - k/4097.
double Quantile(int k) {
  const double c0 = 2.515517, c1 = 0.802853, c2 = 0.010328;
  const double d1 = 1.432788, d2 = 0.189269, d3 = 0.001308;
  double p = 0.5 + k * (-1.0 / 4097);
  double t = std::sqrt(-2.0 * std::log(p));
  return t - (c0 + c1 * t + c2 * t * t) / (1.0 + d1 * t + d2 * t * t + d3 * t * t * t);
}

// The Debye factor M = phi(x)/x + 1/4 with x = TDebye/T.
double DebyeFactor(double TDebye, double T) {
  if (T < 0.0) return 0.0;    // thermal vibrations off
  if (T == 0.0) return 0.25;  // zero-point vibration only
  double x = TDebye / T;
  if (x <= 2.16) {
    // 1/x + sum a_k x^(2k+1), a_k = B(2k+2)/(2k+3)!
    static const double a[10] = {0.02777777777777778,   -0.0002777777777777778,
                                 4.72411186696901e-06,  -9.185773074661964e-08,
                                 1.8978869988971e-09,   -4.0647616451442256e-11,
                                 8.921691020456452e-13, -1.9939295860721074e-14,
                                 4.518980029619918e-16, -1.035651761218247e-17};
    double sum = 1.0 / x;
    double power = x;
    for (double coefficient : a) {
      sum += coefficient * power;
      power *= x * x;
    }
    return sum;
  }
  const double pi2 = 9.869604401089358;
  double sum = pi2 / (6.0 * x * x) + 0.25;
  double decay = std::exp(-x);
  double term = decay;  // e^(-n x) as the n-th power of e^(-x)
  for (int n = 1; n <= 10; ++n) {
    double nx = n * x;
    if (n > 1 && nx > 160.0) break;
    sum -= term * (1.0 / nx) * (1.0 + 1.0 / nx);
    term *= decay;
  }
  return sum;
}
}  // namespace

namespace Thermal {
void Init(ThermalAmplitudes& table, List<AtomSpecies>& Atoms, double T) {
  table[0] = 0.0;
  for (int k = 1; k < ThermalQuantiles; ++k) table[k] = Quantile(k);

  Assert(Atoms.NumberOfElements() > 0);
  Assert(Atoms.NumberOfElements() <= N_ATOMS);
  List<AtomSpecies>::Node* node = Atoms.GetFirst();
  for (int j = 1; j <= Atoms.Count; ++j, node = Atoms.GetNext()) {
    AtomSpecies& species = node->Data;
    if (!(species.TDebye > 0.0)) continue;
    double M = DebyeFactor(species.TDebye, T);
    species.TAmp = 12.063464 * std::sqrt(M / (species.W * species.TDebye));
    table[ThermalQuantiles + j] = species.TAmp;
  }
}
}  // namespace Thermal
