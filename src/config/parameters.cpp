#include "config/parameters.h"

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
