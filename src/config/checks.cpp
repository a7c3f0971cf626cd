#include "config/checks.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "config/atom.h"
#include "config/case.h"
#include "config/layer.h"
#include "core/fatal.h"

namespace {
// Builds a message in the classic number format and ends the process.
class Failure {
 public:
  Failure() { text_.imbue(std::locale::classic()); }
  template <class T>
  Failure& operator<<(const T& item) {
    text_ << item;
    return *this;
  }
  [[noreturn]] void Exit(int status) {
    Fatal(status, "# Error: ReadInputFile, " + text_.str() + "\n");
  }

 private:
  std::ostringstream text_;
};

// The layer that the end of the file closes after a final NextLayer: nothing was given
// for it.
bool IsUntouched(const Layer& layer) {
  const Layer defaults;
  return layer.Sites.Count == 0 && layer.LatticeParameter == defaults.LatticeParameter &&
         layer.Angles == defaults.Angles && layer.Amorphous == defaults.Amorphous &&
         layer.XMin == defaults.XMin && layer.XMax == defaults.XMax &&
         layer.EDTFile == defaults.EDTFile && layer.EDTCreate == defaults.EDTCreate;
}

// Every layer has basis sites, but for the untouched one after a final NextLayer,
// which is dropped; at most MAXLAYER stay, each covering XMin..XMax and the next
// starting where it ends.
void CheckLayers() {
  bool anySites = false;
  for (auto* node = Layers.Begin; node; node = node->Next) anySites |= node->Data.Sites.Count > 0;
  if (!anySites)
    (Failure() << "no layer has basis sites (XTal or XTal2)").Exit(ExitStatus::InconsistentInput);
  if (IsUntouched(Layers.End->Data)) Layers.Remove(Layers.End);
  int described = 1;
  for (auto* node = Layers.Begin; node; node = node->Next, ++described)
    if (node->Data.Sites.Count == 0)
      (Failure() << "layer " << described
                 << " has no basis sites (XTal or XTal2); only an empty layer after the last "
                    "NextLayer may have none")
          .Exit(ExitStatus::InconsistentInput);
  if (Layers.Count > MAXLAYER)
    (Failure() << Layers.Count << " layers with basis sites, at most MAXLAYER = " << MAXLAYER)
        .Exit(ExitStatus::InconsistentInput);

  const int species = AtomSpeciesList.Count;
  int number = 1;
  const Layer* previous = nullptr;
  for (auto* node = Layers.Begin; node; node = node->Next, ++number) {
    const Layer& layer = node->Data;
    if (!(layer.XMin < layer.XMax))
      (Failure() << "layer " << number << " has XMin = " << layer.XMin
                 << " not below XMax = " << layer.XMax)
          .Exit(ExitStatus::InconsistentInput);
    if (previous && layer.XMin != previous->XMax)
      (Failure() << "layer " << number << " starts at XMin = " << layer.XMin
                 << " but the layer above ends at XMax = " << previous->XMax
                 << " (no gap or overlap allowed)")
          .Exit(ExitStatus::InconsistentInput);
    previous = &layer;
    int site = 1;
    for (auto* s = layer.Sites.Begin; s; s = s->Next, ++site) {
      const XtalSite& x = s->Data;
      for (int atom : {x.Atom1, x.Atom2})
        if (atom < 1 || atom > species)
          (Failure() << "layer " << number << ", site " << site << ": species " << atom
                     << " outside 1 to " << species)
              .Exit(ExitStatus::InconsistentInput);
    }
  }
}

const AtomSpecies& Species(int number) {
  auto* node = AtomSpeciesList.Begin;
  for (int k = 1; k < number; ++k) node = node->Next;
  return node->Data;
}

void CheckCase(const SimulatorParameters& p, const SimulationCase& c, int number) {
  // Projectiles index the ten per-species result slots: species 1 to 9 of the run.
  const int highest = std::min(N_ATOMS - 1, AtomSpeciesList.Count);
  std::array<int, N_ATOMS> atoms{};
  int count = 0;
  if (c.Projectiles[0] == 0) {
    atoms[count++] = c.ImplantedAtom;
  } else {
    while (count < N_ATOMS && c.Projectiles[count] != 0) {
      atoms[count] = c.Projectiles[count];
      ++count;
    }
  }
  for (int k = 0; k < count; ++k)
    if (atoms[k] < 1 || atoms[k] > highest)
      (Failure() << "case " << number << ": projectile species " << atoms[k] << " outside 1 to "
                 << highest)
          .Exit(ExitStatus::InconsistentInput);
  if (c.DIR == NullVector)
    (Failure() << "case " << number << ": DIR is the null vector")
        .Exit(ExitStatus::InconsistentInput);

  // The energy spread: a uniform one is drawn within half its width of the case
  // energy, a Gaussian one within five standard deviations (farther draws are drawn
  // again).
  const double sigma =
      p.EnergyPercentage != 0.0 ? c.ENERGY * p.EnergyPercentage * 0.01 : p.EnergySigma;
  const char* reach = "";
  double spread = 0.0;
  if (p.EnergySpread == 1) {
    spread = 0.5 * sigma;
    reach = " (ENERGY plus half the width of the uniform spread)";
    if (!(c.ENERGY - spread > 0.0))
      (Failure() << "case " << number << ": the uniform energy spread reaches down to "
                 << c.ENERGY - spread << " eV, not above 0")
          .Exit(ExitStatus::InconsistentInput);
  } else if (p.EnergySpread == 2) {
    spread = GaussianReach * sigma;
    reach = " (ENERGY plus 5 standard deviations of the Gaussian spread)";
    // Draws at or below 0 eV are drawn again: a deviation larger than the energy would
    // cut away most of the lower half, and the spread would be another one.
    if (sigma > c.ENERGY)
      (Failure() << "case " << number
                 << ": the Gaussian energy spread (EnergySpread 2) has the standard deviation "
                    "EnergySigma "
                 << sigma << " eV, larger than ENERGY " << c.ENERGY << " eV")
          .Exit(ExitStatus::InconsistentInput);
  }
  // The highest energy an atom of the projectile starts with: its share by mass.
  double mass = 0.0, heaviest = 0.0;
  for (int k = 0; k < count; ++k) {
    mass += Species(atoms[k]).W;
    heaviest = std::max(heaviest, Species(atoms[k]).W);
  }
  const double perAtom = (c.ENERGY + spread) * heaviest / mass;
  if (!(perAtom < MaximumTabulatedEnergy))
    (Failure() << "case " << number << ": a projectile atom starts with up to " << perAtom << " eV"
               << reach << ", beyond the nuclear tables (below " << MaximumTabulatedEnergy
               << " eV)")
        .Exit(ExitStatus::InconsistentInput);
}

// HSTFile[ becomes part of file names and of plot commands.
void CheckHistogramName(const std::string& name) {
  for (unsigned char c : name)
    if (c == '/' || c == '"' || c == '\\' || c < 0x20 || c == 0x7F)
      (Failure()
       << "HSTFile[ must not hold \"/\", double quotes, backslashes or control characters")
          .Exit(ExitStatus::InputSyntax);
}
}  // namespace

void CheckInput(const SimulatorParameters& p) {
  CheckLayers();
  int number = 1;
  for (auto* node = SimulationCases.Begin; node; node = node->Next, ++number)
    CheckCase(p, node->Data, number);
  CheckHistogramName(p.HSTFile);
}
