// The keyword table and, beside it, the range of every number that a keyword reads.
#include <cstdint>
#include <limits>

#include "config/checks.h"
#include "config/input.h"
#include "core/fatal.h"

namespace {
constexpr Bound In = Bound::Included;
constexpr Bound Out = Bound::Excluded;
constexpr double IntegerMin = std::numeric_limits<std::int32_t>::min();
constexpr double IntegerMax = std::numeric_limits<std::int32_t>::max();
// A molecule of at most N_ATOMS atoms shares its energy by mass: above this no atom of
// it could start within the nuclear tables (the exact check per case is CheckInput's).
constexpr double MaximumIonEnergy = N_ATOMS * MaximumTabulatedEnergy;

// Every number that the input reads, with the range its physics allows; the rows of a
// keyword stand together. RegisterKeywords refuses to register a numeric keyword
// without its rows, so none can be added without one.
constexpr KeywordRange Ranges[] = {
    // Species numbers; CheckInput checks them against the species of the run and the
    // nine result slots.
    {"Projectiles", "", 1, In, IntegerMax, In, ""},
    // Positive, and within reach of the tables for a molecule (MaximumIonEnergy).
    {"ENERGY", "", 0, Out, MaximumIonEnergy, Out, "eV"},
    // Miller indices or a direction: small numbers, whose squares stay exact.
    {"DIR", "", -1000, In, 1000, In, ""},
    {"Miller", "", IntegerMin, In, IntegerMax, In, ""},  // a flag: 0 Off, any other On
    // At 90 degrees the beam runs along the surface and never enters.
    {"Tha", "", -90, Out, 90, Out, "degrees"},
    {"Phi", "", -360, In, 360, In, "degrees"},
    // A cone up to the surface plane.
    {"Divergence", "", 0, In, 90, Out, "degrees"},
    {"NumberOfImplants", "", 0, In, IntegerMax, In, ""},
    // From one ion per cm^2 (below it the weights of the ions leave the range of the
    // numbers that the results sum); beyond 1e19 at/cm^2 (the oxygen of a buried oxide
    // is 2e18) the target would be made of the implant.
    {"Dose", "", 1, In, 1e19, In, "at/cm^2"},
    // From zero-point vibrations only up to above the melting point of every element.
    {"Temperature", "", 0, In, 4000, In, "K"},
    // Six orders of magnitude make 19 split zones; a depth histogram holds 20.
    {"RareEvent", "", 0, In, 6, In, ""},
    // One-electron radius of the valence electron gas (bohr); metals lie near 2 to 6.
    {"RS0", "", 0, Out, 10, In, "bohr"},
    {"EnergySpread", "", 0, In, 2, In, ""},  // 0 none, 1 uniform, 2 Gaussian
    {"EnergySigma", "", 0, In, MaximumIonEnergy, Out, "eV"},
    {"EnergyPercentage", "", 0, In, 100, In, "%"},
    // A start point within the depth range of a target (used when Randomize is 0).
    {"POS", "", -1e9, In, 1e9, In, "A"},
    {"DivType", "", 0, In, 2, In, ""},  // 0 uniform cone, 1 raised cosine, 2 fixed angle
    // The nuclear tables end at this impact parameter.
    {"InteractionRadius", "", 0, Out, MaximumTabulatedImpact, Out, "A"},
    {"ThresholdEnergy", "", 0, Out, MaximumTabulatedEnergy, Out, "eV"},
    // A longer minimum flight would pass partners that the tables still treat.
    {"GhiLimit", "", 0, Out, MaximumTabulatedImpact, In, "A"},
    {"SimultaneousDistance", "", 0, In, MaximumTabulatedImpact, In, "A"},
    {"SD2", "", 0, In, MaximumTabulatedImpact* MaximumTabulatedImpact, In, "A^2"},
    // The generator's seed ranges.
    {"Seed1", "", 0, In, 31328, In, ""},
    {"Seed2", "", 0, In, 30081, In, ""},
    {"Randomize", "", IntegerMin, In, IntegerMax, In, ""},  // a flag
    // Wafer axes: Miller indices or directions, as DIR; FLAT 0 0 0 is completed.
    {"ABC", "", -1000, In, 1000, In, ""},
    {"FLAT", "", -1000, In, 1000, In, ""},
    // A tilt of the surface normal up to the surface plane, and its azimuth.
    {"Cut_Tha", "", -90, In, 90, In, "degrees"},
    {"Cut_Phi", "", -360, In, 360, In, "degrees"},
    // Implant window edges up to 100 um: the crystal is periodic, and the start
    // points stay exact in the lateral grids. A window without area would leave the
    // 3D grids, which its area scales, without a concentration.
    {"WinA", "", 0, Out, 1e6, In, "A"},
    {"WinB", "", 0, Out, 1e6, In, "A"},
    {"MaxIterationsPerImplant", "", 0, In, IntegerMax, In, ""},
    {"MaxDepth", "", 0, Out, 1e10, In, "A"},
    {"LevelOfSimulation", "", IntegerMin, In, IntegerMax, In, ""},  // 1 the projectile alone
    // The elements (the potential table has 100 rows), their masses and Debye
    // temperatures (diamond's 2230 K is the highest; 0 leaves the vibration out).
    {"Atom", "Z", 1, In, 99, In, ""},
    {"Atom", "W", 0, Out, 300, In, "amu"},
    {"Atom", "TDebye", 0, In, 5000, In, "K"},
    // The rows of the potential table and its model codes (0 the universal model).
    {"SpecificPotential", "Z", 0, In, 99, In, ""},
    {"SpecificPotential", "code", 0, In, 6, In, ""},
    {"Amorphous", "", 0, In, 2, In, ""},  // 0 crystalline, 1 polycrystalline, 2 amorphous
    // No crystal repeats closer than its shortest bond (about 1 A); a cell of 100 A
    // holds at most 30 sites at the density of a gas.
    {"LatticeParameter", "", 1, In, 100, In, "A"},
    {"Angles", "", 0, Out, 180, Out, "degrees"},
    // Basis sites: species numbers of the run (CheckInput checks them against the
    // species given), lattice types, positions within a cell either way of its origin
    // and displacement energies (tens of eV for real solids).
    {"XTal", "species", 1, In, N_ATOMS, In, ""},
    {"XTal", "type", 1, In, 6, In, ""},
    {"XTal", "position", -1, In, 1, In, "cell edges"},
    {"XTal", "energy", 0, Out, 1000, In, "eV"},
    {"XTal2", "species", 1, In, N_ATOMS, In, ""},
    {"XTal2", "fraction", 0, In, 1, In, ""},
    {"XTal2", "type", 1, In, 6, In, ""},
    {"XTal2", "position", -1, In, 1, In, "cell edges"},
    {"XTal2", "energy", 0, Out, 1000, In, "eV"},
    // Layer depths within the default substrate's 1e9 A.
    {"XMin", "", 0, In, 1e9, Out, "A"},
    {"XMax", "", 0, Out, 1e9, In, "A"},
    {"EDTCreate", "", IntegerMin, In, IntegerMax, In, ""},  // a flag
    {"REThreshold", "", 0, In, IntegerMax, In, ""},
    {"REInterval", "", 0, In, IntegerMax, In, ""},       // 0: no periodic output
    {"REType", "", IntegerMin, In, IntegerMax, In, ""},  // a flag: 0 the depth, other the path
    // Rare-event factors: a share of the case energy and of the sampled depth range.
    {"pE", "", 0, In, 1, In, ""},
    {"pX", "", 0, In, 1, In, ""},
    {"PAUSE", "", IntegerMin, In, IntegerMax, In, ""},  // a flag
    // Damage model: the surviving share of the Frenkel pairs, the displacement
    // efficiency (0.8 in the NRT model, 1 in Kinchin and Pease's), the defect density
    // that amorphizes (above any atomic density: diamond has 1.8e23), the energy
    // density that caps a deposit, and the displacement energy.
    {"RecombinationFactor", "", 0, In, 1, In, ""},
    {"KinchinPeaseConstant", "", 0, In, 1, In, ""},
    {"AmorphizationDensity", "", 0, Out, 1e24, In, "at/cm^3"},
    {"CutOffEnergy", "", 0, In, 1000, In, "eV/A^3"},
    {"DisplacementEnergy", "", 0, Out, 1000, In, "eV"},
    {"DoseDistribution", "", 1, In, 1e19, In, "at/cm^2"},  // chunks of a dose, as Dose
    // Up to 1 cm^2.
    {"ImplantationArea", "", 0, Out, 1e16, In, "A^2"},
};

// The numbers a value of the kind reads: ranges of the whole value (every component
// of a vector, every entry of a list) or of the named items of a compound value.
std::size_t RangeItems(ValueKind kind) {
  switch (kind) {
    case ValueKind::INTEGER:
    case ValueKind::REAL:
    case ValueKind::VECTOR:
    case ValueKind::LONG:
    case ValueKind::LAYER_REALS:
    case ValueKind::ATOM_LIST:
    case ValueKind::REAL_LIST:
      return 1;
    case ValueKind::ATOM:  // Z, W, TDebye
      return 3;
    case ValueKind::XTAL:  // species, type, position, energy
      return 4;
    case ValueKind::XTAL2:  // species, fraction, type, position, energy
      return 5;
    case ValueKind::POTENTIAL:  // Z, code
      return 2;
    case ValueKind::WORD:
    case ValueKind::NEXT_LAYER:
    case ValueKind::STRING:
    case ValueKind::NEXT_SIMULATION:
    case ValueKind::BOOLEAN:
      return 0;
  }
  return 0;
}

// Gives every keyword its rows of the range table; every row belongs to a keyword.
void AttachRanges(Input& input) {
  std::size_t attached = 0;
  for (auto* node = input.Keywords.Begin; node; node = node->Next) {
    Keyword& keyword = node->Data;
    const KeywordRange* first = std::begin(Ranges);
    while (first != std::end(Ranges) && keyword.Name != first->Keyword) ++first;
    const KeywordRange* last = first;
    while (last != std::end(Ranges) && keyword.Name == last->Keyword) ++last;
    keyword.Ranges = std::span<const KeywordRange>(first, last);
    Assert(keyword.Ranges.size() == RangeItems(keyword.Kind));
    attached += keyword.Ranges.size();
  }
  Assert(attached == std::size(Ranges));
}
}  // namespace

void RegisterKeywords(Input& input, SimulatorParameters& p, SimulationCase& c, Layer& layer) {
  using K = ValueKind;
  auto add = [&input](const char* name, ValueKind kind, KeywordStorage storage) {
    input.Add(Keyword(name, kind, storage));
  };
  add("Projectiles", K::ATOM_LIST, std::span<std::int32_t>(c.Projectiles));
  add("ENERGY", K::REAL, &c.ENERGY);
  add("DIR", K::VECTOR, &c.DIR);
  add("Miller", K::INTEGER, &c.Miller);
  add("Tha", K::REAL, &c.Tha);
  add("Phi", K::REAL, &c.Phi);
  add("Divergence", K::REAL, &c.Divergence);
  add("NumberOfImplants", K::INTEGER, &c.NumberOfImplants);
  add("Dose", K::REAL, &c.Dose);
  add("Temperature", K::REAL, &c.Temperature);
  add("RareEvent", K::INTEGER, &c.RareEvent);
  add("RS0", K::LAYER_REALS, std::span<double>(c.RS0));
  add("NextSimulation", K::NEXT_SIMULATION, CaseBlock{&SimulationCases, &c});
  add("EnergySpread", K::INTEGER, &p.EnergySpread);
  add("EnergySigma", K::REAL, &p.EnergySigma);
  add("EnergyPercentage", K::REAL, &p.EnergyPercentage);
  add("POS", K::VECTOR, &p.POS);
  add("DivType", K::INTEGER, &p.DivType);
  add("InteractionRadius", K::REAL, &p.InteractionRadius);
  add("ThresholdEnergy", K::REAL, &p.ThresholdEnergy);
  add("GhiLimit", K::REAL, &p.GhiLimit);
  add("SimultaneousDistance", K::REAL, &p.SimultaneousDistance);
  add("SD2", K::REAL, &p.SD2);
  add("Verbose", K::BOOLEAN, &p.Verbose);
  add("Seed1", K::INTEGER, &p.Seed1);
  add("Seed2", K::INTEGER, &p.Seed2);
  add("Randomize", K::INTEGER, &p.Randomize);
  add("ABC", K::VECTOR, &p.ABC);
  add("FLAT", K::VECTOR, &p.FLAT);
  add("Cut_Tha", K::REAL, &p.Cut_Tha);
  add("Cut_Phi", K::REAL, &p.Cut_Phi);
  add("WinA", K::REAL, &p.WinA);
  add("WinB", K::REAL, &p.WinB);
  add("Therm", K::BOOLEAN, &p.Therm);
  add("MaxIterationsPerImplant", K::LONG, &p.MaxIterationsPerImplant);
  add("MaxDepth", K::REAL, &p.MaxDepth);
  add("LevelOfSimulation", K::INTEGER, &p.LevelOfSimulation);
  add("Atom", K::ATOM, &AtomSpeciesList);
  add("SpecificPotential", K::POTENTIAL, &SpecificPotentialTable);
  add("Amorphous", K::INTEGER, &layer.Amorphous);
  add("LatticeParameter", K::VECTOR, &layer.LatticeParameter);
  add("Angles", K::VECTOR, &layer.Angles);
  add("XTal", K::XTAL, &layer.Sites);
  add("XTal2", K::XTAL2, &layer.Sites);
  add("XMin", K::REAL, &layer.XMin);
  add("XMax", K::REAL, &layer.XMax);
  add("EDTFile[", K::STRING, TextField{&layer.EDTFile, TextCapacity});
  add("EDTCreate", K::INTEGER, &layer.EDTCreate);
  add("NextLayer", K::NEXT_LAYER, LayerBlock{&Layers, &layer});
  add("REThreshold", K::INTEGER, &p.REThreshold);
  add("REInterval", K::INTEGER, &p.REInterval);
  add("REShow", K::BOOLEAN, &p.REShow);
  add("REType", K::INTEGER, &p.REType);
  add("pE", K::REAL, &p.pE);
  add("pX", K::REAL, &p.pX);
  add("PearsonIV", K::BOOLEAN, &p.PearsonIV);
  add("ShowHisto1D", K::BOOLEAN, &p.ShowHisto1D);
  add("ShowDamage", K::BOOLEAN, &p.ShowDamage);
  add("FullDoseOutput", K::BOOLEAN, &p.FullDoseOutput);
  add("HSTFile[", K::STRING, TextField{&p.HSTFile, TextCapacity});
  add("GPInit[", K::STRING, TextField{&p.GPInit, TextCapacity});
  add("GPPlot[", K::STRING, TextField{&p.GPPlot, TextCapacity});
  add("GPInitDamage[", K::STRING, TextField{&p.GPInitDamage, TextCapacity});
  add("GPPlotDamage[", K::STRING, TextField{&p.GPPlotDamage, TextCapacity});
  add("Stopping[", K::STRING, TextField{&p.Stopping, ModelKeyCapacity});
  add("Ionization[", K::STRING, TextField{&p.Ionization, ModelKeyCapacity});
  add("PAUSE", K::INTEGER, &p.PAUSE);
  add("RecombinationFactor", K::REAL, &p.RecombinationFactor);
  add("KinchinPeaseConstant", K::REAL, &p.KinchinPeaseConstant);
  add("AmorphizationDensity", K::REAL, &p.AmorphizationDensity);
  add("CutOffEnergy", K::REAL, &p.CutOffEnergy);
  add("DisplacementEnergy", K::REAL, &p.DisplacementEnergy);
  add("PreviousDamageFile[", K::STRING, TextField{&p.PreviousDamageFile, TextCapacity});
  add("DoseSplitting", K::BOOLEAN, &c.DoseSplitting);
  add("DoseDistribution", K::REAL_LIST, std::span<double>(c.DoseDistribution));
  add("ImplantationArea", K::REAL, &p.ImplantationArea);
  add("ASCII", K::BOOLEAN, &p.ASCII);
  AttachRanges(input);
}
