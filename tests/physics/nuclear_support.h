// Shared set-up of the nuclear-table tests: a private table directory (TABLES3DDIR) for
// each test, the run's species, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "physics/indexes.h"

struct SpeciesSpec {
  const char* Symbol;
  int Z;
  double W;
};

class NuclearTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the run's species (species k is the k-th entry).
  static void SetSpecies(std::initializer_list<SpeciesSpec> species);
  // The table directory with its trailing '/'.
  const std::string& Dir() const { return Directory; }
  // The names of the files in the table directory, sorted.
  std::string Listing() const;

 private:
  std::string Directory;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

// Checks every point of a pair table (value q of point (i, j) at 210 i + 7 j + q) of a
// projectile of mass M1 on a target atom of mass M2: the final energies add up to E
// within 1e-4, and the energy transferred stays within the kinematic maximum
// 4 M1 M2 / (M1 + M2)^2 E, to the rounding of a float.
template <class Value>
void ExpectConservingTable(const Value* table, double M1, double M2) {
  const double kinematic = 4.0 * M1 * M2 / ((M1 + M2) * (M1 + M2));
  int unbalanced = 0, beyondMaximum = 0;
  double worstBalance = 0.0, worstTransfer = 0.0;
  for (int i = 0; i < EnergyPoints; ++i) {
    const double E = EnergyGrid[i];
    for (int j = 0; j < ImpactPoints; ++j) {
      const Value* v = table + i * RowValues + j * TableValues;
      const double balance = std::fabs(double(v[3]) + double(v[4]) - E) / E;
      const double transfer = double(v[4]) / (kinematic * E) - 1.0;
      if (!(balance <= 1e-4)) ++unbalanced;
      if (!(transfer <= 1.2e-7)) ++beyondMaximum;
      if (!(balance <= worstBalance)) worstBalance = balance;
      if (!(transfer <= worstTransfer)) worstTransfer = transfer;
      EXPECT_GE(v[3], 0) << "E=" << E << " p=" << ImpactParameterGrid[j];
    }
  }
  EXPECT_EQ(unbalanced, 0) << "largest |q3 + q4 - E| / E " << worstBalance;
  EXPECT_EQ(beyondMaximum, 0) << "largest q4 / maximum - 1 " << worstTransfer;
}
