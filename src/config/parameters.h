// The run parameters of a process: the parameter block of the Simulator, bound to the
// input keywords, with their defaults, and the process-wide records beside it.
//
// The Simulator (the run object, src/transport) holds one SimulatorParameters as its
// member `Parameters`; the engine members follow it there. Fields marked "case copy"
// are overwritten from the current SimulationCase at case set-up; "run field" ones are
// written by the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/limits.h"
#include "core/vector.h"

struct SimulatorParameters {
  double InteractionRadius = 2.7155;  // radius of the neighbour and candidate search, A
  double BlockHalfSize = 0.5;         // half size of the block of cells built per crystal
  double ThresholdEnergy = 10.0;      // stop energy of a moving particle, eV
  double GhiLimit = 0.1;              // minimum flight length, A
  double SimultaneousDistance = 0.5;
  double SD2 = 0.25;        // simultaneous-collision window
  double Tha = 0.0;         // case copy
  double Phi = 0.0;         // case copy
  double Divergence = 0.0;  // case copy
  double Energy = 0.0;      // case copy of ENERGY
  double Dose = 0.0;        // case copy
  double WinA = 5.431;      // implant window edges, A
  double WinB = 5.431;
  double MinImpact2 = 1e10;  // run field
  double Temperature = 0.0;  // case copy (also set once after reading)
  double MaxDepth = 1e10;
  double pE = 0.0;  // rare-event factors
  double pX = 0.0;
  double Cut_Tha = 0.0;  // wafer cut angles
  double Cut_Phi = 0.0;
  double EnergySigma = 0.0;  // energy spread
  double EnergyPercentage = 0.0;
  double RecombinationFactor = 0.06;  // damage model
  double KinchinPeaseConstant = 0.8;
  double AmorphizationDensity = 4.99e21;  // at/cm^3
  double CutOffEnergy = 0.15;
  double DisplacementEnergy = 15.0;
  double ImplantationArea = 100.0;
  double WEffective = 1.0;  // weight of one simulated ion, set per case
  double ImpactWinA = 0.0;  // set at case set-up
  double ImpactWinB = 0.0;
  std::array<double, MaxDoseChunks> DoseDistribution{};  // case copy
  Vector POS{0.0, 0.0, 0.0};
  Vector BeamDir{0.0, 0.0, 0.0};     // run field
  Vector NominalDir{0.0, 0.0, 0.0};  // case copy of DIR, or derived from the angles
  Vector ABC{1.0, 0.0, 0.0};         // first wafer axis
  Vector FLAT{0.0, 0.0, 0.0};        // second wafer axis; NullVector: completed from ABC
  int ProjectileCount = 0;           // set at case set-up
  double MoleculeMass = 0.0;         // run field
  int DivType = 1;
  int Miller = 0;  // case copy
  int Randomize = 1;
  int Seed1 = 1234;
  int Seed2 = 5678;
  int Verbose = 0;
  int LevelOfSimulation = 1;
  int CurrentSpecies = 0;  // case copy of ImplantedAtom, then the species in work
  int Therm = 1;
  int TargetsFound = 0;  // run field
  int RareEvent = 0;     // case copy
  int REShow = 0;
  int REThreshold = 100;
  int REInterval = 100;
  int REType = 0;
  int PearsonIV = 0;
  int ShowHisto1D = 0;
  int ShowDamage = 0;
  int Rotated = 0;  // run field: the working crystal carries a turn of amorphized material
  int EnergySpread = 0;
  int FullDoseOutput = 1;
  int DoseSplitting = 0;  // case copy
  int ASCII = 0;
  // Texts of the bracketed keywords: their words, each followed by one space (each
  // user drops the last character), at most TextCapacity / ModelKeyCapacity long.
  std::string GPPlot;  // each depth curve is titled by its element
  std::string GPInit;
  std::string GPPlotDamage = "t \"This work\"";
  std::string GPInitDamage;
  std::string Stopping = "Our ";
  std::string Ionization = "ZBL ";
  std::string HSTFile = "Histo1D. ";  // without its trailing space after the input road
  std::string PreviousDamageFile;
  int NumberOfImplants = 10;  // case copy
  std::int32_t MaxIterationsPerImplant = 100000;
  int MaxFreeFlights = 50;  // limit of a particle's free flights
  int PAUSE = 0;

  // Every field back to its default, and the process-wide values below too:
  // CurrentRS0 1.8, StoppingModelIndex 2, IonizationModelIndex 1, the potential table
  // and CurrentProjectiles zeroed. Touches no list.
  void SetDefaults();
};

// Potential model code per ordered pair (Z1, Z2), 0 = default; indices 0 to 99.
constexpr int PotentialTableSize = 100;
using PotentialTable = std::array<std::array<std::int16_t, PotentialTableSize>, PotentialTableSize>;
extern PotentialTable SpecificPotentialTable;

// RS0 of the layer the particle is in.
extern double CurrentRS0;
// The current case's RS0 values, one per layer.
extern std::array<double, MAXLAYER> LayerRS0;
// The current case's projectile species; 0 ends the list.
extern std::array<int, N_ATOMS> CurrentProjectiles;
// The species of a projectile list (0 ends it), each once, in the order they first
// appear: a molecule's results are per species.
std::vector<int> DistinctProjectiles(const std::array<int, N_ATOMS>& projectiles);
// How many atoms of the species one molecule of the list holds.
int AtomsInProjectile(const std::array<int, N_ATOMS>& projectiles, int species);
// Selected rows of the stopping and ionization model tables.
extern int StoppingModelIndex;
extern int IonizationModelIndex;
