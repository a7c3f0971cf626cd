#include "physics/inel.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>

#include "config/atom.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/hot_path.h"
#include "core/terminal.h"
#include "physics/stopping_cache.h"
#include "physics/stopping_models.h"
#include "target/edt3d.h"

Inel LocalStopping;

namespace {
constexpr int SubSteps = 6;
// F is never negative; the heaviest pairs stay near 1e-9 at the smallest distance.
constexpr CacheRange LocalRange{0.0, 1e-6};

// The exponent of the velocity weight is -v^2 x this (v in atomic units).
constexpr double WeightExponent = 2.0408163265306127;

// The weight g of the ion's velocity v (atomic units), given w = exp(-v^2 x
// WeightExponent); 0, its limit, at v = 0.
double VelocityWeight(double v, double w) {
  if (v == 0) return 0;
  const double vms = 2187690 * v;  // m/s
  return 0.7 / vms + (vms - 0.7 / vms) * 2 * w / (w * w + 1);
}
double VelocityWeight(double v) { return VelocityWeight(v, std::exp(-v * v * WeightExponent)); }

double ScreeningLengthOf(double Zmax, double Zmin) {
  return 0.4683766 / (std::pow(Zmax, 0.23) + std::pow(Zmin, 0.23));
}
}  // namespace

std::string Inel::CacheName(int zmin, int zmax) {
  char name[40];
  std::snprintf(name, sizeof(name), "InelLocal_%02d_%02d.dat", zmin, zmax);
  return TablePath("TABLES3DDIR", name);
}

std::string Inel::CacheSource(int zmin, int zmax) {
  return "Z=" + std::to_string(zmin) + "," + std::to_string(zmax);
}

void Inel::UseScreening(int zmax, int zmin) {
  Screening.Init(zmax, zmin, 0);
  ScreeningLength = ScreeningLengthOf(zmax, zmin);
  ScreenedZmax = zmax;
  ScreenedZmin = zmin;
}

// The integral of phi(t a)^2 / t from t0 to 30 in steps of 0.02, phi interpolated in
// the screening table and 0 beyond it; 1e-10 when t0 is already 30 or more.
double Inel::I(double t0) const {
  if (t0 >= 30) return 1e-10;
  double sum = 0;
  for (double t = t0; t < 30; t += 0.02) {
    const double s = 200 * (t * ScreeningLength);
    double phi = 0;
    if (s < 998) {
      const int m = static_cast<int>(s);
      phi = Screening.Phi[m] + (Screening.Phi[m + 1] - Screening.Phi[m]) * (s - m);
    }
    sum += 0.02 * phi * phi / t;
  }
  return sum;
}

double Inel::F(double p, double Zmax, double Zmin) const {
  const double f = 1 / (std::pow(Zmin / Zmax, 0.16666666666666666) + 1);
  const double tA = std::pow(Zmax, 0.33333333333333331) * f * p * 2.1344602627814626;
  const double tB = (1 - f) * std::pow(Zmin, 0.33333333333333331) * p * 2.1344602627814626;
  return (I(tA) * (Zmax * Zmax) + I(tB) * (Zmin * Zmin)) * 7.549079e-15;
}

const double* Inel::Load(double Zmax, double Zmin) {
  const int zmax = static_cast<int>(Zmax);
  const int zmin = static_cast<int>(Zmin);
  UseScreening(zmax, zmin);
  std::unique_ptr<double[]> table(new (std::nothrow) double[Points]);
  if (!table) Fatal(ExitStatus::NoMemory, "# Error: Inel::FFF, No memory\n");
  LoadStoppingCache(CacheName(zmin, zmax), table.get(), Points, "Inel::FFF", LocalRange,
                    CacheSource(zmin, zmax), [&] {
                      std::cerr << "# Generating     local inelastic stopping table, Z1 = " << Zmax
                                << ", Z2 = " << Zmin << " : ";
                      double p = 0.001;
                      for (int n = 0; n < Points; ++n, p += 0.015) table[n] = F(p, Zmax, Zmin);
                      std::cerr << Points << Terminal::Correct << "\n";
                    });
  std::unique_ptr<double[]>& entry = Table[zmax][zmin];
  entry = std::move(table);
  return entry.get();
}

HotPathHelper const double* Inel::PairTable(double Z1, double Z2) {
  const double Zmax = Z2 > Z1 ? Z2 : Z1;
  const double Zmin = Z2 > Z1 ? Z1 : Z2;
  Assert(Zmin >= 1 && Zmax < Elements);
  const double* T = Table[static_cast<int>(Zmax)][static_cast<int>(Zmin)].get();
  return T ? T : Load(Zmax, Zmin);
}

namespace {
// F(r) interpolated in the pair's table T into value, when r lies within the table.
// Value n sits at 0.015 n A (it was computed at 0.001 + 0.015 n).
HotPathHelper bool FromTable(const double* T, double r, double& value) {
  const double nr = std::trunc(66.666666666666671 * r);
  if (!(nr >= 0 && nr <= 998)) return false;
  const int n = static_cast<int>(nr);
  value = T[n] + (T[n + 1] - T[n]) * (r * 1000 * 0.066666666666666666 - n);
  return true;
}
}  // namespace

HotPath double Inel::FFF(double r, double Z1, double Z2) {
  const double* T = PairTable(Z1, Z2);
  double value;
  if (FromTable(T, r, value)) return value;
  const double Zmax = Z2 > Z1 ? Z2 : Z1;
  const double Zmin = Z2 > Z1 ? Z1 : Z2;
  const int zmax = static_cast<int>(Zmax);
  const int zmin = static_cast<int>(Zmin);
  if (zmax != ScreenedZmax || zmin != ScreenedZmin) UseScreening(zmax, zmin);
  return F(r, Zmax, Zmin);
}

namespace {
// The velocity weights of the sub-steps of a path: incoming at the energies where the
// sub-steps begin, outgoing at E0. The partners of one collision step share them, so
// the last ones are kept.
struct SubStepWeights {
  double Incoming[SubSteps];
  double Outgoing;
};

HotPathHelper const SubStepWeights& WeightsOf(double kv, double E0, double E1, double L, double h) {
  static double lastKv = NAN, lastE0 = NAN, lastE1 = NAN, lastL = NAN;
  static SubStepWeights weights;
  if (kv == lastKv && E0 == lastE0 && E1 == lastE1 && L == lastL) return weights;
  lastKv = kv, lastE0 = E0, lastE1 = E1, lastL = L;
  // An energy below 0 (a rounding of the collision's energy balance) moves at v = 0.
  auto velocity = [kv](double E) { return kv * std::sqrt(E > 0 ? E : 0.0); };
  const double rate = (E1 - E0) / L;
  if (!std::isfinite(rate)) {
    for (int n = 0; n < SubSteps; ++n)
      weights.Incoming[n] = VelocityWeight(velocity(E0 + rate * (n * h)));
    weights.Outgoing = VelocityWeight(velocity(E0));
    return weights;
  }
  // v^2 is a line in the energy, and the energy one in the sub-steps: their exps
  // exp(-v^2 x WeightExponent) are a geometric sequence, taken with two exps instead
  // of one a sub-step. (Where the energy is not above 0, v = 0 and w is not used.)
  const double exponent = kv * kv * WeightExponent;
  double w = std::exp(-exponent * E0);
  const double ratio = std::exp(-exponent * (rate * h));
  for (int n = 0; n < SubSteps; ++n, w *= ratio)
    weights.Incoming[n] = VelocityWeight(velocity(E0 + rate * (n * h)), w);
  // The first sub-step begins at E0 itself (E0 + rate x 0).
  weights.Outgoing = weights.Incoming[0];
  return weights;
}
}  // namespace

HotPath double Inel::PathLoss(double Z1, double M1, const Vector& X0, const Vector& u, double E0,
                              double E1, double L, double Z2, const Vector& P0, const Vector& P1,
                              const Vector& K, const Vector& Q) {
  if (!(L > 0)) return 0;
  const double h = L * 0.16666666666666666;
  const double kv = std::sqrt(VelocitySquaredPerEV / M1);  // v = kv sqrt(E)
  const SubStepWeights& weights = WeightsOf(kv, E0, E1, L, h);
  // The pair's table is taken once; FFF() only where a distance lies beyond it.
  const double* T = LocalStopping.PairTable(Z1, Z2);
  auto localF = [&](double r) {
    double value;
    return FromTable(T, r, value) ? value : LocalStopping.FFF(r, Z1, Z2);
  };

  double sum = 0;
  // Incoming: the ion along u with its energy going linearly from E0 to E1, the partner
  // from P0 to P1.
  const Vector partnerPath = P1 - P0;
  for (int n = 0; n < SubSteps; ++n) {
    const Vector A = X0 + u * (n * h);
    const Vector B = P0 + partnerPath * n / SubSteps;
    sum += localF((A - B).Length()) * weights.Incoming[n];
  }
  // Outgoing: the ion by Q h, the partner along K by its incoming sub-step length; the
  // velocity stays that of E0.
  const Vector ionStep = Q * h;
  const Vector partnerStep = K.Unit() * partnerPath.Length() / SubSteps;
  Vector A = X0 + u * L;
  Vector B = P1;
  for (int n = 0; n < SubSteps; ++n) {
    sum += localF((A - B).Length()) * weights.Outgoing;
    A += ionStep;
    B += partnerStep;
  }
  return sum * h * 1e-10 * 6.2415063630940283e+18;
}

double Inel::StepLoss(const Particle& particle, const List<Particle>& partners, const EDT& table,
                      double E1, const Vector& A, const Vector& Q, const EDT::CellPath& cell) {
  const double L = A.Length();
  const Vector u = L != 0 ? A / L : A;
  const AtomSpecies& ion = SpeciesNumber(particle.Site.Species);
  const double Z1 = ion.Z;
  const double M1 = ion.W;
  const double E0 = particle.Energy;
  const Vector& X0 = particle.Abs;
  const EDT::Segment segment = table.BeginSegment(X0, u, L, cell);
  int Zfirst = 0;
  for (const auto* node = partners.Begin; node && Zfirst == 0; node = node->Next)
    if (node->Data.Site.Species != 0) Zfirst = SpeciesNumber(node->Data.Site.Species).Z;
  // The non-local loss ends in a chain of dependent square roots: the local losses,
  // which do not wait for it, are worked out while it runs.
  const double nonLocal = table.EnergyLoss(Z1, M1, segment, E0, E1, Zfirst);
  double loss = 0;
  for (const auto* node = partners.Begin; node; node = node->Next) {
    const Particle& partner = node->Data;
    if (partner.Site.Species == 0) continue;
    const int Z2 = SpeciesNumber(partner.Site.Species).Z;
    loss += PathLoss(Z1, M1, X0, u, E0, E1, L, Z2, partner.Org, partner.Abs, partner.Dir, Q);
  }
  return loss + nonLocal;
}
