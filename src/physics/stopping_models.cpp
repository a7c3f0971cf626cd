/*
 * Holds the selectable stopping and ionization models and the electron-gas stopping they compute.
 * Each Select function looks a key up in its table and stores the row in a shared index. When no
 * key matches, it ends the process with a listing. EffectiveChargeStopping reads
 * IonizationModelIndex, so the ionization model chosen before a stopping call shapes its result.
 */
#include "physics/stopping_models.h"

#include <cmath>

#include "core/fatal.h"

const ModelEntry<StoppingFunction> StoppingModels[NumberOfModels] = {
    {"None", "No stopping", StoppingNone},
    {"ZBL", "BK stopping", StoppingBK},
    {"Our", "Our model", StoppingOurModel},
    {"?", "This help", StoppingNone},
};

const ModelEntry<IonizationFunction> IonizationModels[NumberOfModels] = {
    {"ZBL", "ZBL ionization", IonizationZBL},
    {"BK", "BK  ionization", IonizationBK},
    {"CGJ", "CGJ ionization", IonizationCGJ},
    {"MP", "MP  ionization", IonizationMP},
};

namespace {
// The row whose key equals the given one; without one, the rows are listed from the
// last to the first under the heading and the process ends with the status.
template <class F>
int FindModel(const ModelEntry<F> (&table)[NumberOfModels], const std::string& key,
              const char* heading, int status) {
  // Keys are compared exactly, and the first matching row wins.
  for (int row = 0; row < NumberOfModels; ++row)
    if (key == table[row].Key) return row;
  std::string listing = heading;
  for (int row = NumberOfModels - 1; row >= 0; --row) {
    listing += std::string("# ") + table[row].Key + "\n";
    listing += std::string("#  ") + table[row].Description + "\n";
  }
  Fatal(status, listing);
}

// Clamps an ionization value at zero; IonizationCGJ(0) = 1 - exp(0.0665) = -0.069 becomes 0.
double NonNegative(double q) { return q > 0 ? q : 0.0; }

// The stopping shared by the BK model and ours: the proton stopping of an electron gas
// of radius rs, scaled by the squared effective charge, whose screening takes the
// radius R.
double EffectiveChargeStopping(double v, double Z1, double rs, double R) {
  const double vF = 1.919158292678 / rs;  // Fermi velocity
  const double chi2 = 0.1658591099016 * rs;
  const double A = (chi2 + chi2) * 0.33333333333333331 + 1;
  const double B = chi2 * (-0.33333333333333331) + 1;
  const double S0 = (std::log(A / chi2) - B / A) * 0.21220659076148535 * vF / (B * B);
  const double G = 1.644 * std::exp(-(rs - 2.197) * (rs - 2.197) * 0.063291139240506319);
  const double slow = S0 * G;
  const double wp = std::sqrt(3 / (rs * rs * rs));  // plasma frequency
  double S = slow;
  // At or above this speed, 2 v^2 / wp is at least 2.718281828, so the logarithm in shigh is at
  // least 1. The smaller of the two terms is kept.
  if (v >= std::sqrt(0.5 * wp * 2.718281828)) {
    const double shigh = vF * wp * wp * std::log(2 * v * v / wp) / (v * v * v);
    if (shigh < S) S = shigh;
  }
  const double Sp = (v / vF) * S * 51.42;  // proton stopping, eV/A
  // Below atomic number 2, the proton stopping is returned without the effective-charge factor.
  if (Z1 < 2) return Sp;

  const double vR = 1.919158292678 / R;
  double vr;
  // Both branches give 1.2 vR at v = vR, since 1 + 0.2 = 1.2 and 0.75 (1 + 2/3 - 1/15) = 1.2, so
  // vr is continuous there.
  if (v > vR) {
    vr = v * (1 + 0.2 * vR * vR / (v * v));
  } else {
    const double ratio2 = (v / vR) * (v / vR);
    vr = 0.75 * vR * (1 + 0.66666666666666663 * ratio2 - 0.066666666666666666 * ratio2 * ratio2);
  }
  const double y = vr / std::pow(Z1, 0.6666666);
  // q from the selected ionization model enters zeta directly and through N = 1 - q. With q = 1,
  // zeta is 1 and the factor is Z1^2.
  const double q = IonizationModels[IonizationModelIndex].Function(y);
  const double N = 1 - q;
  const double lambda = 0.4801 * std::pow(N, 0.666666) / ((1 - 0.143 * N) * std::pow(Z1, 0.333333));
  const double screening = 4 * lambda / R;
  const double zeta = q + 0.5 * N * std::log(1 + screening * screening);
  return (zeta * Z1) * (zeta * Z1) * Sp;
}
}  // namespace

int SelectStoppingModel(const std::string& key) {
  StoppingModelIndex = FindModel(StoppingModels, key, "# The stopping you can select are:\n",
                                 ExitStatus::UnknownStopping);
  return StoppingModelIndex;
}

int SelectIonizationModel(const std::string& key) {
  IonizationModelIndex = FindModel(IonizationModels, key, "# The ionization you can select are:\n",
                                   ExitStatus::UnknownIonization);
  return IonizationModelIndex;
}

double IonizationZBL(double y) {
  return NonNegative(
      1 - std::exp(0.803 * std::pow(y, 0.3) - 1.3167 * std::pow(y, 0.6) - 0.38157 * y - 0.008983 * y * y));
}

double IonizationBK(double y) { return NonNegative(1 - std::exp(-0.92 * y)); }

double IonizationCGJ(double y) { return NonNegative(1 - std::exp(-0.95 * (y - 0.07))); }

double IonizationMP(double y) {
  return NonNegative(y < 0.6 ? 1.1111111 * y * y : 1 - std::exp(-2 * (y - 0.3483)));
}

double StoppingNone(double, double, double) { return 0.0; }

// BK screens with the gas radius rs itself, while our model takes CurrentRS0 instead.
double StoppingBK(double v, double Z1, double rs) { return EffectiveChargeStopping(v, Z1, rs, rs); }

double StoppingOurModel(double v, double Z1, double rs) {
  return EffectiveChargeStopping(v, Z1, rs, CurrentRS0);
}
