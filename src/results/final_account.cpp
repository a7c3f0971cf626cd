/*
 * Prints the closing account of one species of a case. The histogram's final-state tally is summed
 * over the four kinds, and each kind is listed with its count, its share of the histogram's dose
 * and where its atoms end up. A warning follows on the error stream when the abandoned weight
 * passes AbandonedWarningShare of the total. Each text is built in a classic-locale stream and
 * written at once.
 */
#include "results/final_account.h"

#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>

#include "transport/hist.h"

namespace {
// One row label of the account: the kind's name and where its atoms are counted in the profile.
struct KindLine {
  const char* Name;
  const char* Where;
};

// In the order of FinalKind.
constexpr KindLine KindLines[FinalKinds] = {
    {"implanted", "stopped in the target: in the depth profile"},
    {"back-scattered", "left through the surface: in no bin"},
    {"transmitted", "left through the back: in the profile, at the depth where they left"},
    {"abandoned",
     "ION NOT FOLLOWED at MaxDepth or MaxIterationsPerImplant: in the profile "
     "where they stopped"},
};
}  // namespace

void ShowFinalStateAccount(const Hist& h, int species, int caseNumber) {
  const FinalStateTally& t = h.Tally;
  double states = 0.0, weight = 0.0;
  for (int k = 0; k < FinalKinds; ++k) {
    states += t.Count[k];
    weight += t.Weight[k];
  }
  // The share of the dose of each kind, as the profile files scale the weights.
  auto dose = [&](double w) { return weight > 0.0 ? h.Dose * (w / weight) : 0.0; };
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::setprecision(4) << "# Case " << caseNumber << ", species " << species << ": "
       << states << " final states of the weight " << weight << ", the dose " << h.Dose
       << " at/cm^2:\n";
  // Each kind's dose is its share of the weight: with a dose of 1e15, a weight of 50 out of 200
  // gives 2.5e14 at/cm^2.
  for (int k = 0; k < FinalKinds; ++k)
    text << "#   " << std::left << std::setw(15) << KindLines[k].Name << std::right << std::setw(10)
         << t.Count[k] << std::setw(12) << dose(t.Weight[k]) << " at/cm^2  " << KindLines[k].Where
         << "\n";
  std::cout << text.str() << std::flush;

  const double abandoned = t.Weight[static_cast<int>(FinalKind::Abandoned)];
  // A zero total returns with no warning. With a weight of 200 and 3 abandoned, 3 > 2, so the
  // warning reads 1.5 %.
  if (!(weight > 0.0 && abandoned > AbandonedWarningShare * weight)) return;
  std::ostringstream warning;
  warning.imbue(std::locale::classic());
  warning << std::setprecision(3) << "# Warning: SaveFinalState, case " << caseNumber
          << ", species " << species << ": " << 100.0 * abandoned / weight
          << " % of the atoms were abandoned (ION NOT FOLLOWED) at MaxDepth or "
             "MaxIterationsPerImplant; the profile holds them where they were given up\n";
  std::cerr << warning.str() << std::flush;
}
