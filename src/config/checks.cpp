#include "config/checks.h"

#include <algorithm>
#include <cmath>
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

void CheckSpecies() {
  int number = 1;
  for (auto* node = AtomSpeciesList.Begin; node; node = node->Next, ++number) {
    const AtomSpecies& species = node->Data;
    if (species.Z < 1 || species.Z > 99)
      (Failure() << "species " << number << " (" << species.Symbol() << ") has Z = " << species.Z
                 << ", outside 1 to 99")
          .Exit(ExitStatus::InconsistentInput);
    if (!(species.W > 0.0))
      (Failure() << "species " << number << " (" << species.Symbol() << ") has the mass "
                 << species.W << ", not greater than 0")
          .Exit(ExitStatus::InconsistentInput);
  }
}

// Layers without basis sites go when another layer has some; at most MAXLAYER stay,
// each covering XMin..XMax and the next starting where it ends.
void CheckLayers() {
  bool anySites = false;
  for (auto* node = Layers.Begin; node; node = node->Next) anySites |= node->Data.Sites.Count > 0;
  if (!anySites)
    (Failure() << "no layer has basis sites (XTal or XTal2)").Exit(ExitStatus::InconsistentInput);
  for (auto* node = Layers.Begin; node;) {
    auto* next = node->Next;
    if (node->Data.Sites.Count == 0) Layers.Remove(node);
    node = next;
  }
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
      if (x.Type < 1 || x.Type > 6)
        (Failure() << "layer " << number << ", site " << site << ": lattice type " << x.Type
                   << " outside 1 to 6")
            .Exit(ExitStatus::InconsistentInput);
      if (!(x.Fraction >= 0.0 && x.Fraction <= 1.0))
        (Failure() << "layer " << number << ", site " << site << ": fraction " << x.Fraction
                   << " outside 0 to 1")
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
  if (!(c.Dose > 0.0))
    (Failure() << "case " << number << ": Dose " << c.Dose << " not greater than 0")
        .Exit(ExitStatus::InconsistentDose);
  if (c.NumberOfImplants < 0)
    (Failure() << "case " << number << ": NumberOfImplants " << c.NumberOfImplants
               << " is negative")
        .Exit(ExitStatus::InconsistentInput);
  if (c.DIR == NullVector)
    (Failure() << "case " << number << ": DIR is the null vector")
        .Exit(ExitStatus::InconsistentInput);

  // The highest energy an atom of the projectile starts with: its share by mass of the
  // case energy, with the top of a uniform energy spread.
  double sigma = p.EnergyPercentage != 0.0 ? c.ENERGY * p.EnergyPercentage * 0.01 : p.EnergySigma;
  double energy = c.ENERGY + (p.EnergySpread == 1 ? 0.5 * std::fabs(sigma) : 0.0);
  double mass = 0.0, heaviest = 0.0;
  for (int k = 0; k < count; ++k) {
    mass += Species(atoms[k]).W;
    heaviest = std::max(heaviest, Species(atoms[k]).W);
  }
  double perAtom = energy * heaviest / mass;
  if (!(perAtom < MaximumTabulatedEnergy))
    (Failure() << "case " << number << ": a projectile atom starts with up to " << perAtom
               << " eV, beyond the nuclear tables (below " << MaximumTabulatedEnergy << " eV)")
        .Exit(ExitStatus::InconsistentInput);
}

void CheckPositive(double value, const char* keyword) {
  if (!(value > 0.0))
    (Failure() << keyword << " " << value << " not greater than 0")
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
  CheckSpecies();
  CheckLayers();
  int number = 1;
  for (auto* node = SimulationCases.Begin; node; node = node->Next, ++number)
    CheckCase(p, node->Data, number);
  CheckPositive(p.ImplantationArea, "ImplantationArea");
  CheckPositive(p.DisplacementEnergy, "DisplacementEnergy");
  CheckPositive(p.AmorphizationDensity, "AmorphizationDensity");
  CheckPositive(p.ThresholdEnergy, "ThresholdEnergy");
  CheckPositive(p.GhiLimit, "GhiLimit");
  if (!(p.InteractionRadius < MaximumTabulatedImpact))
    (Failure() << "InteractionRadius " << p.InteractionRadius
               << " not below the largest tabulated impact parameter " << MaximumTabulatedImpact
               << " A")
        .Exit(ExitStatus::InconsistentInput);
  CheckHistogramName(p.HSTFile);
}
