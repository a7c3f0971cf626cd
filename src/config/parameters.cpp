/*
 * Holds the process-wide records beside the parameter block with their start values, resets both
 * together, and reads projectile lists that end at the first 0 or after N_ATOMS entries.
 */
#include "config/parameters.h"

#include <algorithm>

PotentialTable SpecificPotentialTable{};
double CurrentRS0 = 1.8;
std::array<double, MAXLAYER> LayerRS0{};
std::array<int, N_ATOMS> CurrentProjectiles{};
int StoppingModelIndex = 2;
int IonizationModelIndex = 1;

void SimulatorParameters::SetDefaults() {
  *this = SimulatorParameters();
  CurrentRS0 = 1.8;
  StoppingModelIndex = 2;
  IonizationModelIndex = 1;
  SpecificPotentialTable = PotentialTable{};
  CurrentProjectiles.fill(0);
}

// For {5, 14, 5, 0}, this gives {5, 14}, and AtomsInProjectile gives 2 for species 5.
std::vector<int> DistinctProjectiles(const std::array<int, N_ATOMS>& projectiles) {
  std::vector<int> species;
  for (int k = 0; k < N_ATOMS && projectiles[k] != 0; ++k)
    if (std::find(species.begin(), species.end(), projectiles[k]) == species.end())
      species.push_back(projectiles[k]);
  return species;
}

int AtomsInProjectile(const std::array<int, N_ATOMS>& projectiles, int species) {
  int atoms = 0;
  for (int k = 0; k < N_ATOMS && projectiles[k] != 0; ++k) atoms += projectiles[k] == species;
  return atoms;
}
