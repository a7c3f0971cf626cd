/*
 * Prepares the simulator in two stages. InitModels runs once per process: it picks the stopping
 * and ionization models, opens the plot windows, seeds the generator, sets the wafer axes, builds
 * the target layers and configures the engine from the first layer. StartSimulation runs once per
 * case: it copies the case into the parameters, derives the beam direction, and resets the
 * histograms, the damage model and the counters. StartSimulation reads SurfaceMatrix and the
 * layers, so InitModels must run first.
 */
#include "driver/preparation.h"

#include <cmath>
#include <iostream>

#include "config/atom.h"
#include "config/layer.h"
#include "core/fatal.h"
#include "core/terminal.h"
#include "physics/stopping_models.h"
#include "results/histo3d.h"
#include "results/plots.h"
#include "target/thermal.h"
#include "transport/damage.h"
#include "transport/hist.h"

namespace {
// Removes the last character, whatever it is, before the name is matched to a model; an empty
// string is left unchanged.
void DropClosingBlank(std::string& text) {
  if (!text.empty()) text.pop_back();
}
}  // namespace

void InitModels(Simulator& sim, int argc, char* argv[], int slave, int plots) {
  SimulatorParameters& p = sim.Parameters;
  DropClosingBlank(p.Stopping);
  const int stopping = SelectStoppingModel(p.Stopping);
  if (p.Verbose)
    std::cout << " Using " << p.Stopping << " for stopping. "
              << StoppingModels[stopping].Description << Terminal::Correct << "\n";
  DropClosingBlank(p.Ionization);
  const int ionization = SelectIonizationModel(p.Ionization);
  if (p.Verbose)
    std::cout << " Using " << p.Ionization << " as ionization. "
              << IonizationModels[ionization].Description << Terminal::Correct << "\n";

  // Windows open only when plots is set; the slave passes 0.
  if (plots) {
    if (p.ShowHisto1D) OpenRunHistogramWindow(argc > 1 ? argv[1] : "");
    if (p.REShow) OpenSplittingWindow();
    if (p.ShowDamage) OpenDamageWindow();
  }

  p.GhiLimit += GeometryTolerance;
  p.BlockHalfSize = 1.5;
  // Negative distances are clamped to 0 before the layers and the engine copy them below.
  p.SimultaneousDistance = std::max(p.SimultaneousDistance, 0.0);
  p.SD2 = std::max(p.SD2, 0.0);

  sim.Rng.Init(p.Seed1, p.Seed2);
  // StartSimulation later reads these axes to turn a case's angles into a beam direction.
  SurfaceMatrix.SetAxes(p.ABC, p.FLAT, p.Cut_Tha, p.Cut_Phi, p.Verbose);
  if (slave) sim.Collider.Tables.LoadAll();

  LayerStack& target = sim.TargetLayers;
  target.BlockHalfSize = p.BlockHalfSize;
  target.InteractionRadius = p.InteractionRadius;
  target.GhiLimit = p.GhiLimit;
  target.SimultaneousDistance = p.SimultaneousDistance;
  target.MakeLayers(Layers, slave, p.Verbose);

  // Needs the layers built just above. The working crystal is a copy of the first built layer, and
  // the engine below takes its lattice.
  sim.CurrentCrystal.MakeWorkingCopy(target.Built.GetFirst()->Data);
  sim.CurrentLayer = Layers.GetFirst()->Data;
  CurrentLayerIndex = 0;
  sim.Engine.SetParameters(sim.CurrentCrystal.Lattice, p.InteractionRadius, p.GhiLimit,
                           p.ThresholdEnergy, p.SD2);
}

void StartSimulation(Simulator& sim, const SimulationCase& c, int caseIndex) {
  SimulatorParameters& p = sim.Parameters;
  p.CurrentSpecies = c.ImplantedAtom;
  p.Energy = c.ENERGY;
  p.Miller = c.Miller;
  p.NominalDir = c.DIR;
  p.Tha = c.Tha;
  p.Phi = c.Phi;
  p.Divergence = c.Divergence;
  p.NumberOfImplants = c.NumberOfImplants;
  p.Dose = c.Dose;
  p.Temperature = c.Temperature;
  p.RareEvent = c.RareEvent;
  p.DoseSplitting = c.DoseSplitting;
  p.DoseDistribution = c.DoseDistribution;
  CurrentProjectiles = c.Projectiles;
  CurrentRS0 = c.RS0[0];
  LayerRS0 = c.RS0;

  // Without Miller indices the direction comes from the surface axes. t is Tha in degrees times
  // pi/180, tilting away from R0; f is Phi, turning from R2 towards R1. Tha 0 gives R0, Tha 90
  // with Phi 0 gives R2, and Tha 90 with Phi 90 gives R1.
  if (p.Miller == 0) {
    const double t = p.Tha * 3.141592654 * 0.005555555555555556;
    const double f = p.Phi * 3.141592654 * 0.005555555555555556;
    const Matrix& S = SurfaceMatrix;
    const Vector R0(S.m[0][0], S.m[0][1], S.m[0][2]);
    const Vector R1(S.m[1][0], S.m[1][1], S.m[1][2]);
    const Vector R2(S.m[2][0], S.m[2][1], S.m[2][2]);
    p.NominalDir = R0 * std::cos(t) + R1 * (std::sin(t) * std::sin(f)) +
                   R2 * (std::sin(t) * std::cos(f));
  }
  // With Therm off the temperature passed is -1.
  Thermal::Init(ThermalTable, AtomSpeciesList, p.Therm ? p.Temperature : -1.0);

  // An empty projectile list becomes the single implanted species. The count stops at the first 0
  // or at N_ATOMS.
  if (CurrentProjectiles[0] == 0) CurrentProjectiles[0] = p.CurrentSpecies;
  int count = 0;
  while (count < N_ATOMS && CurrentProjectiles[count] != 0) ++count;
  p.ProjectileCount = count;
  // Every atom of a molecule is implanted at the case dose: a species' dose counts its
  // atoms in the molecule.
  for (const int species : DistinctProjectiles(CurrentProjectiles)) {
    Assert(species >= 1 && species < SpeciesSlots);
    SpeciesHistograms[species].Initialize(
        p.RareEvent, p.MaxDepth, p.Dose * AtomsInProjectile(CurrentProjectiles, species));
    SpeciesGrids[species].Positions.DeleteAll();
  }
  Assert(p.CurrentSpecies >= 1 && p.CurrentSpecies < SpeciesSlots);
  if (SpeciesHistograms[p.CurrentSpecies].Zones == 0) p.pE = 0.0;

  sim.PathSum = 0.0L;
  NSimMean = 0.0L;
  // The master's statistics of a case are those of its merged jobs.
  RepeatedPartners = 0;
  p.ImpactWinA = p.WinA;
  p.ImpactWinB = p.WinB;
  sim.ImplantsDone = 1;
  sim.CollisionsTotal = 0;
  sim.RecordsReceived = 0;
  p.TargetsFound = 0;
  sim.Rotations = 0;
  sim.CrowdedTurns = 0;

  Damage.Init(p.ImplantationArea, p.LevelOfSimulation, p.RecombinationFactor,
              p.KinchinPeaseConstant, p.AmorphizationDensity * 1e-24, p.CutOffEnergy,
              p.DisplacementEnergy, caseIndex - 1, p.PreviousDamageFile);

  const unsigned implants = static_cast<unsigned>(p.NumberOfImplants);
  // A case of 0 implants still merges one job: its weight counts one implant.
  const double N = static_cast<double>(implants ? implants : 1u);
  p.WEffective = p.ImplantationArea * p.Dose / (N * 1e16);
  if (p.Verbose) {
    std::cout << "\tDose             = " << p.Dose << "\n"
              << "\tN                = " << implants << "\n"
              << "\tImplantationArea = " << p.ImplantationArea << "\n"
              << "\tWEffective       = " << p.WEffective << "\n"
              << "\tNEffective       = " << N * p.WEffective << "\n";
  }
  // The table header is printed whether or not Verbose is set.
  std::cout << "\n" << Terminal::Blue << "    Ion      Depth (nm)       Stat weigth      Path (nm)\n"
            << " ---------------------------------------------------------------\n"
            << Terminal::Reset;
  // Fixed notation unless an earlier case end switched to the general one.
  if (!StandardOutputGeneral) std::cout.setf(std::ios::fixed, std::ios::floatfield);
  // The precision of 4 holds for every number printed afterwards.
  std::cout.precision(4);
}
