// The nuclear energy loss of the engine against the binary collisions it stands for:
// ions into amorphous silicon with every electronic loss off lose per unit path what the
// universal screening's nuclear stopping of a random medium gives, and arsenic ends at
// the range of that stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

#include "physics/indexes.h"
#include "transport/nuclear_loss_support.h"

namespace {
// Arsenic, boron and silicon (species 1 to 3); an amorphous silicon layer whose atoms
// are displaced by any transfer, so that every partner is launched and can be read.
std::string AmorphousSilicon(int projectile, double energy, const std::string& displacement,
                             const std::string& extra) {
  return "Atom As 33 74.922 519\nAtom B 5 11.009 519\nAtom Si 14 28.086 519\n"
         "XTal 3 6 0 0 0 " +
         displacement + "\nXTal 3 6 0.25 0.25 0.25 " + displacement +
         "\nAmorphous 2\nStopping[ None ]\nDose 1e10 Projectiles " + std::to_string(projectile) +
         " 0\nENERGY " + std::to_string(energy) + "\n" + extra;
}

struct Ion {
  const char* name;
  int species;
  double Z, M;
};
const Ion Arsenic{"As", 1, 33, 74.922}, Boron{"B", 2, 5, 11.009}, Silicon{"Si", 3, 14, 28.086};
}  // namespace

TEST(NuclearLoss, ScatteringIntegralGivesTheZblStopping) {
  for (const Ion& ion : {Arsenic, Boron, Silicon}) {
    const UniversalPair pair{ion.Z, ion.M, 14, 28.086};
    for (double E : {5e3, 2e4, 1e5}) {
      const double ratio = pair.Stopping(E, 10.0) / pair.ZblStopping(E);
      std::printf("%s %6.0f eV: scattering integral / ZBL fit %.4f\n", ion.name, E, ratio);
      EXPECT_NEAR(ratio, 1.0, 0.05) << ion.name << " " << E;  // the fit holds to a few per cent
    }
  }
}

// The pair tables against the scattering integral: at their grid points, and halfway
// between their impact parameters below the interaction radius, the transfers are the
// integral's; one partner's collision takes the table's transfer, and its recoil's
// momentum leaves the projectile the rest of the energy; and the nuclear loss per unit
// path that the lookup gives over the impact parameters below the interaction radius is
// the integral's over the same impact parameters, at grid energies and between them.
// Transfers below 1e-4 of the energy (far from the atom at high energies) are left out
// of the point checks: the text form of the tables keeps six decimals of an eV.
TEST(NuclearLoss, OnePartnerTakesTheTransferOfTheScatteringIntegral) {
  JobHarness harness(AmorphousSilicon(Arsenic.species, 100e3, "15", ""), {33, 5, 14});
  Simulator& sim = harness.Sim();
  const double radius = sim.Parameters.InteractionRadius;
  auto transfer = [&](const Ion& ion, double E, double p) {
    double q0, q1, q2, q3, q4, q5, q6;
    sim.Collider.Tables.Lookup(ion.species, Silicon.species, E, p, q0, q1, q2, q3, q4, q5, q6);
    return q4;
  };
  for (const Ion& ion : {Arsenic, Boron, Silicon}) {
    const UniversalPair pair{ion.Z, ion.M, 14, 28.086};
    for (int i : {24, 30, 36, 42, 48}) {  // 1, 3.2, 10, 32 and 100 keV, and the next energies
      for (bool between : {false, true}) {
        const double E = between ? std::sqrt(EnergyGrid[i] * EnergyGrid[i + 1]) : EnergyGrid[i];
        double worstPoint = 0, worstMidpoint = 0;
        for (int j = 0; ImpactParameterGrid[j] < radius; ++j) {
          const double p = ImpactParameterGrid[j], T = pair.Transfer(E, p);
          if (!between && T > 1e-4 * E)
            worstPoint = std::max(worstPoint, std::fabs(transfer(ion, E, p) / T - 1));
          const double halfway = 0.5 * (p + ImpactParameterGrid[j + 1]);
          const double Thalf = pair.Transfer(E, halfway);
          if (halfway < radius && Thalf > 1e-4 * E)
            worstMidpoint =
                std::max(worstMidpoint, std::fabs(transfer(ion, E, halfway) / Thalf - 1));
        }
        double table = 0, worstBalance = 0;
        constexpr int Points = 400;
        for (int n = 0; n < Points; ++n) {
          const double x = (n + 0.5) / Points, p = radius * x * x;
          Particle A, B;
          A.Site.Species = static_cast<std::uint8_t>(ion.species);
          A.Energy = E;
          B.Site.Species = static_cast<std::uint8_t>(Silicon.species);
          B.Site.Pos = Vector(1.0, p, 0.0);
          double nearest = 1e10, sum5 = 0, sum6 = 0;
          sim.Collider.Compute(A, B, nearest, sum5, sum6);
          const double q4 = transfer(ion, E, sim.Collider.P);
          ASSERT_EQ(B.Energy, q4 / E);
          table += q4 * 2 * std::numbers::pi * p * 2 * radius * x / Points;
          const Vector left = A.Dir - B.Dir;
          worstBalance = std::max(worstBalance, std::fabs(left.Dot(left) + B.Energy - 1));
        }
        const double loss = table / pair.Stopping(E, radius);
        std::printf(
            "%s %6.0f eV: grid points within %.4f and midpoints within %.4f of the scattering "
            "integral; loss per unit path of the table / integral below %.4f A %.4f; largest "
            "|P'^2 + T/E - 1| of one partner %.2g\n",
            ion.name, E, worstPoint, worstMidpoint, radius, loss, worstBalance);
        EXPECT_LT(worstPoint, 0.01) << ion.name << " " << E;
        EXPECT_LT(worstMidpoint, 0.02) << ion.name << " " << E;
        EXPECT_NEAR(loss, 1.0, 0.02) << ion.name << " " << E;
        EXPECT_LT(worstBalance, 0.02) << ion.name << " " << E;
      }
    }
  }
}

// The energy lost per unit path with every electronic loss off, against the ZBL nuclear
// stopping of a random medium of the same density, path-weighted over the energies the
// ions pass; the tables printed break it down by energy, by the number of partners of a
// step and by impact parameter, and count the steps that found candidates but kept no
// partner (none since the search leaves out the partners of the step before). The
// partners per unit path are those of a random medium in every band of impact parameters
// below 1.5 A at every energy from 200 eV on, within 5 % and four standard errors of the
// count (beyond 1.5 A silicon and boron keep fewer above a few keV, whatever the turn of
// the cell; below 200 eV, where the ions stop, arsenic meets up to a quarter more).
TEST(NuclearLoss, AmorphousSiliconTakesTheZblNuclearStopping) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int Share = 10;  // of the ions below
#else
  constexpr int Share = 1;
#endif
  const struct {
    Ion ion;
    double energy;
    int ions;
    double bound;
  } cases[] = {{Arsenic, 100e3, 1000, 0.03}, {Silicon, 50e3, 1000, 0.03}, {Boron, 20e3, 400, 0.06}};
  for (const auto& c : cases) {
    JobHarness harness(AmorphousSilicon(c.ion.species, c.energy, "0.001",
                                        "ThresholdEnergy 0.001 Seed1 7 Seed2 9\n"),
                       {33, 5, 14});
    NoElectronicLoss electronicOff({33, 5, 14});
    const UniversalPair pair{c.ion.Z, c.ion.M, 14, 28.086};
    const int ions = c.ions / Share;
    const NuclearLossBook book =
        MeasureNuclearLoss(harness, pair, ions,
                           {0.1e3, 0.2e3, 0.5e3, 1e3, 2e3, 3e3, 5e3, 7e3, 10e3, 14e3, 20e3, 28e3,
                            40e3, 56e3, 80e3, 100.001e3});
    std::printf("%s %.0f keV into amorphous silicon, %d ions:\n%s", c.ion.name, c.energy / 1000,
                ions, book.Report().c_str());
    EXPECT_NEAR(book.LossRatio(), 1.0, c.bound * std::sqrt(Share)) << c.ion.name;
    for (size_t k = 0; k < book.Path.size(); ++k) {
      for (int b = 0; b < 3; ++b) {
        const double lo = b * NuclearLossBook::BandWidth, hi = lo + NuclearLossBook::BandWidth;
        const double expected = SiliconDensity * std::numbers::pi * (hi * hi - lo * lo) * book.Path[k];
        if (expected == 0 || book.Edges[k] < 200) continue;
        EXPECT_NEAR(book.BandDensity(k, b), 1.0, 0.05 + 4 / std::sqrt(expected))
            << c.ion.name << " from " << book.Edges[k] << " eV, impact parameters from " << lo
            << " A";
      }
    }
    // The same atom is not met twice: what partners within 1 A of one of the step
    // before receive comes from re-oriented neighbours, not from the atom itself.
    EXPECT_LT(book.RepeatedShare(), 0.015) << c.ion.name;
    // No step passes over the atoms ahead by dropping all its candidates.
    EXPECT_LT(book.AllDropped, 1e-4 * book.CollisionSteps) << c.ion.name;
  }
}

// With every electronic loss off, the ranges into amorphous silicon that peer codes with
// the ZBL nuclear stopping give: arsenic at 100 keV at 786 A (straggle 304 A), boron at
// 5 keV at 312 A, within 2 % (straggle 5 %). The sanitizer build follows fewer ions, and
// its bounds widen with their standard errors.
TEST(NuclearLoss, RangesInAmorphousSiliconWithoutElectronicLoss) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int Share = 10;  // of the ions below
#else
  constexpr int Share = 1;
#endif
  const struct {
    Ion ion;
    double energy;
    int ions;
    double range, rangeBound, straggle, straggleBound;  // A, relative; straggle 0: unchecked
  } cases[] = {{Arsenic, 100e3, 2000, 786.0, 0.02, 304.0, 0.05},
               {Boron, 5e3, 2000, 312.0, 0.02, 0.0, 0.0}};
  for (const auto& c : cases) {
    JobHarness harness(AmorphousSilicon(c.ion.species, c.energy, "15", "Seed1 1802 Seed2 9373\n"),
                       {33, 5, 14});
    NoElectronicLoss electronicOff({33, 5, 14});
    const int ions = c.ions / Share;
    const DepthStatistics s = DepthsOf(harness.RunJobs(ions), IMPLANTED_ION);
    const double error = s.Straggle / std::sqrt(s.Count);
    std::printf("%s %.0f keV, %d ions: Rp %.1f A, dRp %.1f A, standard error %.1f A\n", c.ion.name,
                c.energy / 1000, s.Count, s.Mean, s.Straggle, error);
    ASSERT_GT(s.Count, ions * 0.85) << c.ion.name;  // the rest is back-scattered
    EXPECT_NEAR(s.Mean, c.range, std::max(c.rangeBound * c.range, 3.5 * error * (Share > 1)))
        << c.ion.name;
    // The standard error of a straggle is about that of the mean over the root of 2.
    if (c.straggle > 0) {
      EXPECT_NEAR(s.Straggle, c.straggle,
                  std::max(c.straggleBound * c.straggle, 2.5 * error * (Share > 1)))
          << c.ion.name;
    }
  }
}
