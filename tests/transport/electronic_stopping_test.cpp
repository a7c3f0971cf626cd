// The electronic stopping that whole ions take from amorphous silicon, against the
// SRIM-2013 cross-sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "transport/electronic_loss_support.h"

namespace {
struct Projectile {
  const char* name;
  int Z;
  double M;
};
constexpr Projectile Boron{"B", 5, 11.009}, Fluorine{"F", 9, 18.998}, Phosphorus{"P", 15, 30.974},
    Germanium{"Ge", 32, 72.63}, Arsenic{"As", 33, 74.922}, Indium{"In", 49, 114.818},
    Antimony{"Sb", 51, 121.76};

std::string SrimFile() {
  const char* file = std::getenv("KESTRANE_SRIM_SILICON");
  return file ? file : "/work/shared/data/electronic-stopping-si-srim2013.tsv";
}

int IonsPerRun() {
  const char* ions = std::getenv("KESTRANE_ELECTRONIC_IONS");
  return ions ? std::atoi(ions) : 200;
}

// The projectiles named in KESTRANE_ELECTRONIC_ELEMENTS ("B,P,As"), or all.
bool Selected(const Projectile& p) {
  const char* names = std::getenv("KESTRANE_ELECTRONIC_ELEMENTS");
  if (!names) return true;
  const std::string list = std::string(",") + names + ",";
  return list.find(std::string(",") + p.name + ",") != std::string::npos;
}

const std::vector<double> ReportedEnergies = {1e3, 2e3, 5e3, 10e3, 20e3, 50e3, 100e3, 200e3, 500e3};

// One ion's table: Se (eV per 1e15 at/cm^2) of every run and of SRIM-2013 by energy,
// each run's ratio to SRIM beside it.
void PrintTable(const Projectile& p, const SrimSilicon& srim,
                const std::vector<std::pair<std::string, ElectronicRun>>& runs, int ions) {
  std::vector<ElectronicStoppingBook> books;
  for (const auto& [label, run] : runs)
    books.push_back(MeasureElectronicStopping(run, srim, ions, ReportedEnergies));
  std::printf("\n%s into amorphous silicon, %d ions per run, Se in eV/(1e15 at/cm^2), "
              "(ratio to SRIM)\n  E keV    SRIM  ", p.name, ions);
  for (const auto& [label, run] : runs) std::printf(" %17s", label.c_str());
  std::printf("\n");
  for (size_t k = 0; k < ReportedEnergies.size(); ++k) {
    const double E = ReportedEnergies[k];
    std::printf("  %5.0f %7.2f%s", E / 1000, books[0].Srim(k), E < srim.FirstEnergy() ? "*" : " ");
    for (const ElectronicStoppingBook& b : books)
      std::printf("   %7.2f (%5.3f)", b.Measured(k), b.Measured(k) / b.Srim(k));
    std::printf("\n");
  }
  std::printf("  * below %.1f keV, 1 keV per nucleon: SRIM continued in proportion to the velocity\n",
              srim.FirstEnergy() / 1000);
}

ElectronicRun RunOf(const Projectile& p, const char* stopping, const char* ionization,
                    ElectronicPart part) {
  return ElectronicRun{p.Z, p.M, stopping, ionization, part};
}
}  // namespace

// The measurement tables, run by hand (the run takes minutes):
//   transport_tests --gtest_also_run_disabled_tests --gtest_filter='*MeasuredAgainstSrim*'
// with KESTRANE_ELECTRONIC_IONS ions per run (200), the projectiles named in
// KESTRANE_ELECTRONIC_ELEMENTS (all) and the reference table in KESTRANE_SRIM_SILICON. Per ion: the local loss, and the non-local loss apart and with
// the local one, of each stopping model with the default ionization and of the default
// stopping model with each ionization.
TEST(ElectronicStopping, DISABLED_MeasuredAgainstSrim) {
  const int ions = IonsPerRun();
  for (const Projectile& p : {Boron, Phosphorus, Arsenic, Fluorine, Germanium, Indium, Antimony}) {
    if (!Selected(p)) continue;
    const SrimSilicon srim(SrimFile(), p.Z, p.M);
    using Part = ElectronicPart;
    PrintTable(p, srim,
               {{"local", RunOf(p, "None", "ZBL", Part::Local)},
                {"ZBL nonlocal", RunOf(p, "ZBL", "ZBL", Part::NonLocal)},
                {"ZBL both", RunOf(p, "ZBL", "ZBL", Part::Both)},
                {"Our nonlocal", RunOf(p, "Our", "ZBL", Part::NonLocal)},
                {"Our both", RunOf(p, "Our", "ZBL", Part::Both)}},
               ions);
    PrintTable(p, srim,
               {{"Our/BK nonlocal", RunOf(p, "Our", "BK", Part::NonLocal)},
                {"Our/BK both", RunOf(p, "Our", "BK", Part::Both)},
                {"Our/CGJ nonlocal", RunOf(p, "Our", "CGJ", Part::NonLocal)},
                {"Our/CGJ both", RunOf(p, "Our", "CGJ", Part::Both)},
                {"Our/MP nonlocal", RunOf(p, "Our", "MP", Part::NonLocal)},
                {"Our/MP both", RunOf(p, "Our", "MP", Part::Both)}},
               ions);
  }
}

// Rp and dRp (nm) of arsenic at 100 keV and boron at 10 keV into amorphous silicon with
// the default models, KESTRANE_RANGE_IONS ions each (10000), run by hand:
//   transport_tests --gtest_also_run_disabled_tests --gtest_filter='*RangesInAmorphous*'
TEST(ElectronicStopping, DISABLED_RangesInAmorphousSilicon) {
  const char* count = std::getenv("KESTRANE_RANGE_IONS");
  const int ions = count ? std::atoi(count) : 10000;
  for (const auto& [p, energy] : {std::pair{Arsenic, 100e3}, std::pair{Boron, 10e3}}) {
    const std::string input = std::string("Atom X ") + std::to_string(p.Z) + " " +
                              std::to_string(p.M) + " 519\nAtom Si 14 28.086 519\n" +
                              "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\nAmorphous 2\n" +
                              "Dose 1e10 Projectiles 1 0\nENERGY " + std::to_string(energy) +
                              "\nSeed1 1802 Seed2 9373\n";
    JobHarness harness(input, {p.Z, 14});
    const DepthStatistics s = DepthsOf(harness.RunJobs(ions), IMPLANTED_ION);
    std::printf("%s %.0f keV into amorphous silicon, %d ions: Rp %.2f nm, dRp %.2f nm, "
                "standard error %.2f nm\n",
                p.name, energy / 1000, s.Count, s.Mean / 10, s.Straggle / 10,
                s.Straggle / std::sqrt(s.Count) / 10);
  }
}
