/*
 * Measures how much energy ions lose to nuclear collisions in the engine and compares it with the
 * universal screened binary collision. UniversalPair finds the closest approach by bisection and
 * the scattering angle by quadrature, turns the angle into a transfer, and integrates transfers
 * over impact parameters into a stopping cross-section. MeasureNuclearLoss steps every ion through
 * the Simulator one step at a time and books each step's path and loss into NuclearLossBook. It
 * also reads each launched partner off the tail of the ion stack and deletes it. Report then
 * prints the booked sums as tables.
 */
#include "transport/nuclear_loss_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "config/atom.h"
#include "physics/inel.h"
#include "physics/stopping_table.h"
#include "transport/target.h"

namespace {
constexpr double CoulombConstant = 14.399645;  // e^2 in eV A

// The four weights add up to 1, so Screening(0) = 1 and the potential becomes bare Coulomb at
// short range.
double Screening(double x) {
  return 0.18179 * std::exp(-3.2 * x) + 0.50986 * std::exp(-0.9423 * x) +
         0.28018 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
}
}  // namespace

double UniversalPair::Theta(double E, double p) const {
  const double a = 0.4683766 / (std::pow(Z1, 0.23) + std::pow(Z2, 0.23));
  const double A = Z1 * Z2 * CoulombConstant;
  // Ec is the centre-of-mass energy, for example E * 28.086 / (74.922 + 28.086) for arsenic on
  // silicon.
  const double Ec = E * M2 / (M1 + M2);
  // The distance of closest approach: r^2 - r V(r) / Ec - p^2 grows with r.
  auto G = [&](double r) { return r * r - r * A * Screening(r / a) / Ec - p * p; };
  // G(0) = -p^2 <= 0. Because Screening <= 1, G(hi) >= hi(p + 1) - p^2 > 0, so the root lies
  // between lo and hi.
  double lo = 0, hi = p + A / Ec + 1.0;
  for (int n = 0; n < 200; ++n) {
    const double mid = 0.5 * (lo + hi);
    (G(mid) > 0 ? hi : lo) = mid;
  }
  // Taking hi rather than the midpoint keeps G(r0) >= 0, so F stays non-negative near u = 1 and
  // the square root stays real.
  const double r0 = hi;
  // theta = pi - 2 p / r0 x integral over u = r0 / r in (0, 1) of du / sqrt(F), with
  // u = 1 - t^2 to take the root of F at u = 1 away; midpoints in t.
  constexpr int Points = 2000;
  double sum = 0;
  for (int n = 0; n < Points; ++n) {
    // Midpoints never reach t = 0, where u = 1 and F vanishes.
    const double t = (n + 0.5) / Points;
    const double u = 1 - t * t;
    const double r = r0 / u;
    const double F = 1 - A / r * Screening(r / a) / Ec - p * p / (r * r);
    // With u = 1 - t^2, du = 2t dt, which gives the 2t factor; the sum over Points times 1/Points
    // is the integral over t in (0, 1).
    sum += 2 * t / std::sqrt(F);
  }
  return std::numbers::pi - 2 * p / r0 * sum / Points;
}

double UniversalPair::Transfer(double E, double p) const {
  const double s = std::sin(0.5 * Theta(E, p));
  // For equal masses the mass factor is 1, so a head-on collision (theta = pi) transfers all of E.
  return 4 * M1 * M2 / ((M1 + M2) * (M1 + M2)) * E * s * s;
}

double UniversalPair::Stopping(double E, double radius) const {
  // p = radius x^2 puts the points where the transfers are large.
  constexpr int Points = 400;
  double sum = 0;
  for (int n = 0; n < Points; ++n) {
    const double x = (n + 0.5) / Points;
    // Since dp = 2 radius x dx, each midpoint contributes T * 2 pi p * 2 radius x / Points to the
    // integral of T 2 pi p dp over (0, radius).
    const double p = radius * x * x;
    sum += Transfer(E, p) * 2 * std::numbers::pi * p * 2 * radius * x;
  }
  return sum / Points;
}

double UniversalPair::ZblStopping(double E) const {
  const double z = std::pow(Z1, 0.23) + std::pow(Z2, 0.23);
  // The energy is divided by 1000 because the fit takes keV.
  const double eps = 32.53 * M2 * (E / 1000) / (Z1 * Z2 * (M1 + M2) * z);
  // The fit has two branches, one for eps up to 30 and a logarithmic form above it.
  const double sn =
      eps <= 30 ? std::log(1 + 1.1383 * eps) /
                      (2 * (eps + 0.01321 * std::pow(eps, 0.21226) + 0.19593 * std::sqrt(eps)))
                : std::log(eps) / (2 * eps);
  return 8.462e-15 * Z1 * Z2 * M1 * sn / ((M1 + M2) * z) * 1e16;  // eV cm^2 to eV A^2
}

double NuclearLossBook::LossRatio() const {
  double lost = 0, zbl = 0;
  // Summing losses and ZBL expectations separately gives a path-weighted ratio, not the mean of
  // the per-bin ratios.
  for (size_t k = 0; k < Lost.size(); ++k) lost += Lost[k], zbl += ZblLoss[k];
  return lost / zbl;
}

double NuclearLossBook::RepeatedShare() const {
  double given = 0;
  for (double g : Given) given += g;
  return RepeatedGiven / given;
}

double NuclearLossBook::BandDensity(size_t k, int b) const {
  const double lo = b * BandWidth, hi = (b + 1) * BandWidth;
  // The expected count is the number of atoms in the annulus swept along the path. For b = 1: pi
  // (1 - 0.25) = 0.75 pi A^2, times the density and the bin's path.
  const double expected = SiliconDensity * std::numbers::pi * (hi * hi - lo * lo) * Path[k];
  return expected > 0 ? BandCount[k * Bands + b] / expected : 0.0;
}

std::string NuclearLossBook::Report() const {
  std::string out;
  char line[200];
  out += "  E (keV)       path (A)  loss/ZBL  loss/(table below R)\n";
  for (size_t k = 0; k < Lost.size(); ++k) {
    // Bins that no step started in are skipped, because their ratios would divide zero by zero.
    if (Path[k] == 0) continue;
    std::snprintf(line, sizeof line, "  %5.1f-%-6.1f %10.0f  %8.4f  %8.4f\n", Edges[k] / 1000,
                  Edges[k + 1] / 1000, Path[k], Lost[k] / ZblLoss[k], Lost[k] / BinaryLoss[k]);
    out += line;
  }
  std::snprintf(line, sizeof line,
                "  all: loss/ZBL %.4f; collision steps %.0f, free flights %.0f (%.1f %% of "
                "the path); energy of partners not launched %.3g eV\n",
                LossRatio(), CollisionSteps, FreeFlights, 100 * FreePath / TotalPath, Unlisted);
  out += line;
  double allPartners = 0;
  for (double n : Partners) allPartners += n;
  std::snprintf(line, sizeof line,
                "  met again: %.0f of %.0f partners, %.4f of the loss; dropped as repeated %.0f\n",
                Repeated, allPartners, RepeatedShare(), Dropped);
  out += line;
  std::snprintf(line, sizeof line,
                "  steps with candidates but no partner: %.0f, flying %.0f A (%.2f %% of the "
                "path)\n",
                AllDropped, AllDroppedPath, 100 * AllDroppedPath / TotalPath);
  out += line;
  out += "  partners  steps   share of loss  given/table  partners per A\n";
  double given = 0;
  for (double g : Given) given += g;
  for (int c = 0; c < PartnerClasses; ++c) {
    std::snprintf(line, sizeof line, "  %d%s  %9.0f  %12.4f  %10.4f  %10.4f\n", c + 1,
                  c + 1 == PartnerClasses ? "+" : " ", Steps[c], Given[c] / given,
                  Given[c] / Binary[c], Partners[c] / TotalPath);
    out += line;
  }
  out += "  p (A)       partners/(N pi dp^2 path)  given/table\n";
  for (size_t b = 0; b < ImpactCount.size(); ++b) {
    const double lo = b * ImpactWidth, hi = (b + 1) * ImpactWidth;
    const double expected = SiliconDensity * std::numbers::pi * (hi * hi - lo * lo) * TotalPath;
    std::snprintf(line, sizeof line, "  %4.2f-%4.2f  %10.4f  %10.4f\n", lo, hi,
                  ImpactCount[b] / expected, ImpactGiven[b] / ImpactBinary[b]);
    out += line;
  }
  out += "  E (keV)       partners/(N pi dp^2 path) by p (A)\n               ";
  for (int b = 0; b < Bands; ++b) {
    std::snprintf(line, sizeof line, "  %4.2f-%4.2f", b * BandWidth, (b + 1) * BandWidth);
    out += line;
  }
  out += "\n";
  for (size_t k = 0; k < Path.size(); ++k) {
    if (Path[k] == 0) continue;
    std::snprintf(line, sizeof line, "  %5.1f-%-6.1f ", Edges[k] / 1000, Edges[k + 1] / 1000);
    out += line;
    for (int b = 0; b < Bands; ++b) {
      std::snprintf(line, sizeof line, "  %9.4f", BandDensity(k, b));
      out += line;
    }
    out += "\n";
  }
  return out;
}

NuclearLossBook MeasureNuclearLoss(JobHarness& harness, const UniversalPair& pair, int ions,
                                   std::vector<double> edges) {
  Simulator& sim = harness.Sim();
  const double radius = sim.Parameters.InteractionRadius;
  NuclearLossBook book;
  book.Edges = edges;
  const size_t bins = edges.size() - 1;
  book.Path.assign(bins, 0), book.Lost.assign(bins, 0), book.ZblLoss.assign(bins, 0);
  book.BinaryLoss.assign(bins, 0);
  // Partners whose impact parameter lies beyond the last full bin are clamped into the last bin
  // below.
  const size_t impactBins = static_cast<size_t>(std::ceil(radius / NuclearLossBook::ImpactWidth));
  book.ImpactCount.assign(impactBins, 0), book.ImpactGiven.assign(impactBins, 0);
  book.ImpactBinary.assign(impactBins, 0);
  book.BandCount.assign(bins * NuclearLossBook::Bands, 0);

  // The stopping of the transfers below the interaction radius, on a logarithmic grid of
  // energies across the bins, interpolated in log E.
  constexpr int GridPoints = 25;
  const double lowest = edges.front(), highest = edges.back();
  std::vector<double> restricted(GridPoints);
  auto gridEnergy = [&](int n) {
    // n runs from 0 to 24, giving energies from edges.front() to edges.back() spaced evenly in log
    // E.
    return lowest * std::pow(highest / lowest, n / double(GridPoints - 1));
  };
  for (int n = 0; n < GridPoints; ++n) restricted[n] = pair.Stopping(gridEnergy(n), radius);
  auto restrictedAt = [&](double E) {
    const double x = std::log(E / lowest) / std::log(highest / lowest) * (GridPoints - 1);
    // Clamping to 23 makes energies at or beyond the grid ends extrapolate from the first or last
    // interval.
    const int n = std::clamp(static_cast<int>(x), 0, GridPoints - 2);
    return restricted[n] + (restricted[n + 1] - restricted[n]) * (x - n);
  };

  std::vector<Vector> previous, current;  // the partners' sites of the last two steps
  // RepeatedPartners is a running counter, so only its growth over this run is booked.
  const int droppedBefore = RepeatedPartners;
  for (int ion = 0; ion < ions; ++ion) {
    StartIon(sim);
    previous.clear();
    while (sim.IonStack.Count > 0) {
      const Particle before = sim.IonStack.Begin->Data;
      if (before.Status != PROJECTILE) {
        StepIon(sim);  // ends the job (the level of simulation)
        break;
      }
      const long double partnersBefore = NSimMean;
      const int stackBefore = sim.IonStack.Count, resultsBefore = sim.ResultList.Count;
      StepIon(sim);
      // A step that ends the projectile moves it onto ResultList, so its final state is read from
      // there.
      const bool stopped = sim.ResultList.Count > resultsBefore;
      const Particle& after = stopped ? sim.ResultList.End->Data : sim.IonStack.Begin->Data;
      // The growth of NSimMean over the step is taken as the number of partners the step kept.
      const int kept = static_cast<int>(NSimMean - partnersBefore);
      // A stopped projectile leaves the stack, which is why one is added back to count the recoils
      // it pushed.
      const int launched = sim.IonStack.Count - stackBefore + (stopped ? 1 : 0);
      const double E0 = before.Energy, path = after.Path - before.Path;
      const double lost = E0 - after.Energy;
      book.TotalPath += path;
      if (kept == 0) {
        book.FreePath += path, book.FreeFlights += 1;
        if (sim.Parameters.TargetsFound > 0) book.AllDropped += 1, book.AllDroppedPath += path;
      } else {
        book.CollisionSteps += 1;
      }
      // Steps whose start energy lies outside [front, back) still count toward totals and partner
      // classes, but not toward per-bin sums or bands.
      size_t k = bins;  // the energy bin of the step, bins when outside
      if (E0 >= lowest && E0 < highest) {
        k = 0;
        while (edges[k + 1] <= E0) ++k;
        book.Path[k] += path;
        book.Lost[k] += lost;
        // The ZBL and restricted table losses are both evaluated at the step's start energy E0.
        book.ZblLoss[k] += path * SiliconDensity * pair.ZblStopping(E0);
        book.BinaryLoss[k] += path * SiliconDensity * restrictedAt(E0);
      }
      // The launched partners sit at the tail of the stack; they are read and dropped.
      const int c = std::min(kept, NuclearLossBook::PartnerClasses) - 1;
      if (kept > 0) book.Steps[c] += 1, book.Partners[c] += kept;
      double given = 0;
      current.clear();
      for (int n = 0; n < launched; ++n) {
        const Particle& recoil = sim.IonStack.End->Data;
        const int basis = recoil.Site.Basis + 1;
        auto* site = sim.CurrentLayer.Sites.Goto(basis);
        const double T = recoil.Energy + site->Data.Energy1;
        double q0, q1, q2, q3, q4, q5, q6;
        sim.Collider.Tables.Lookup(before.Site.Species, recoil.Site.Species, E0,
                                   recoil.ImpactParameter, q0, q1, q2, q3, q4, q5, q6);
        given += T;
        // Binary accumulates the pair table's transfer (q4) for the same projectile species,
        // energy and impact parameter as the partner.
        book.Given[c] += T, book.Binary[c] += q4;
        const size_t b =
            std::min(impactBins - 1,
                     static_cast<size_t>(recoil.ImpactParameter / NuclearLossBook::ImpactWidth));
        book.ImpactCount[b] += 1, book.ImpactGiven[b] += T, book.ImpactBinary[b] += q4;
        const int band = static_cast<int>(recoil.ImpactParameter / NuclearLossBook::BandWidth);
        // Impact parameters of 2 A and beyond fall outside the four bands and are not counted
        // there.
        if (k < bins && band < NuclearLossBook::Bands)
          book.BandCount[k * NuclearLossBook::Bands + band] += 1;
        for (const Vector& site : previous)
          if ((site - recoil.Org).Length() < 1.0) {
            book.Repeated += 1, book.RepeatedGiven += T;
            break;
          }
        current.push_back(recoil.Org);
        sim.IonStack.DeleteLast();
      }
      // If some kept partners were not launched, the energy unaccounted for by the launched
      // recoils is booked as Unlisted.
      if (launched != kept) book.Unlisted += lost - given;
      // After a free flight the previous partners are kept, so repetition is checked against the
      // last collision step.
      if (kept > 0) previous.swap(current);
    }
    sim.IonStack.DeleteAll();
  }
  book.Dropped = RepeatedPartners - droppedBefore;
  return book;
}

NoElectronicLoss::NoElectronicLoss(std::vector<int> atomicNumbers) {
  StoppingTables.Free();
  for (int a : atomicNumbers)
    for (int b : atomicNumbers) {
      if (a < b) continue;
      // Only pairs with a >= b are touched, matching Table[Zmax][Zmin]. The original table is
      // moved out so the destructor can put it back.
      saved_.push_back({a, b, std::move(LocalStopping.Table[a][b])});
      LocalStopping.Table[a][b] = std::make_unique<double[]>(Inel::Points);  // zeros
    }
}

NoElectronicLoss::~NoElectronicLoss() {
  // The non-local tables are emptied again before the local tables are restored, so no tables read
  // for the "None" model outlive this object.
  StoppingTables.Free();
  for (Saved& s : saved_) LocalStopping.Table[s.Zmax][s.Zmin] = std::move(s.Table);
}
