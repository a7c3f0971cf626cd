/*
 * Tests Thermal::Init, which fills a ThermalAmplitudes table from a species list and a
 * temperature. The table holds quantiles at indices below ThermalQuantiles, followed by one
 * amplitude per species at ThermalQuantiles + j. Init also stores each amplitude in the species'
 * TAmp. The cases cover known values, the switch between computation branches, low temperatures, a
 * temperature that turns vibration off, species without a Debye temperature, repeated calls and an
 * empty list.
 */
#include "target/thermal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
class ThermalTest : public ::testing::Test {
 protected:
  // Frees the species nodes the test added.
  void TearDown() override { atoms.DeleteAll(); }

  // Adds a species and returns its 1-based number.
  int Add(const char* symbol, double W, int Z, double TDebye) {
    return atoms.Add(AtomSpecies(symbol, W, Z, TDebye));
  }
  // Reads the amplitude Init stored in species j.
  double TAmp(int j) { return atoms.Goto(j)->Data.TAmp; }

  // Value-initialised, so every entry starts at zero.
  ThermalAmplitudes table{};
  List<AtomSpecies> atoms;
};

TEST_F(ThermalTest, QuantilesAtTheTablePoints) {
  Add("Si", 28.086, 14, 519.0);
  Thermal::Init(table, atoms, 300.0);
  EXPECT_EQ(table[0], 0.0);
  EXPECT_NEAR(table[1], 0.00061, 0.00001);
  EXPECT_NEAR(table[1024], 0.674, 0.001);
  EXPECT_NEAR(table[2047], 3.377, 0.001);
  // The quantiles must rise strictly from the 0 at index 0.
  for (int k = 1; k < ThermalQuantiles; ++k) ASSERT_GT(table[k], table[k - 1]) << k;
}

TEST_F(ThermalTest, AmplitudesAtThePartsPoints) {
  struct Point {
    double W, TDebye, T, amplitude;
  } points[] = {
      {28.086, 519.0, 300.0, 0.0790},  // silicon at room temperature
      {28.086, 519.0, 0.0, 0.0500},    // zero-point vibration only
      {11.0, 519.0, 300.0, 0.1262},    // boron
  };
  for (const Point& p : points) {
    atoms.DeleteAll();
    int j = Add("X", p.W, 5, p.TDebye);
    Thermal::Init(table, atoms, p.T);
    EXPECT_NEAR(TAmp(j), p.amplitude, 0.00005) << p.W << " amu at " << p.T << " K";
    // Init writes the same amplitude into the table slot after the quantiles.
    EXPECT_EQ(table[ThermalQuantiles + j], TAmp(j));
  }
}

TEST_F(ThermalTest, ThermOffGivesExactlyZero) {
  int si = Add("Si", 28.086, 14, 519.0);
  // A negative temperature turns the thermal amplitude off: it becomes exactly 0.
  Thermal::Init(table, atoms, -1.0);
  EXPECT_EQ(TAmp(si), 0.0);
  EXPECT_EQ(table[ThermalQuantiles + si], 0.0);
}

TEST_F(ThermalTest, SeriesAndAsymptoticBranchesMeetAtX216) {
  int series = Add("A", 28.086, 14, 216.0);                    // x = 2.16 exactly: series
  // Raising the Debye temperature by a relative 1e-12 pushes x just past 2.16, so it takes the
  // other branch; the two results must differ but agree to 1e-9.
  int asymptotic = Add("B", 28.086, 14, 216.0 * (1 + 1e-12));  // just above: exponential sum
  Thermal::Init(table, atoms, 100.0);
  EXPECT_NE(TAmp(asymptotic), TAmp(series));
  EXPECT_NEAR(TAmp(asymptotic), TAmp(series), 1e-9 * TAmp(series));
}

TEST_F(ThermalTest, VeryLowTemperaturesApproachTheZeroPointAmplitude) {
  int si = Add("Si", 28.086, 14, 519.0);
  Thermal::Init(table, atoms, 0.0);
  double zeroPoint = TAmp(si);
  // With a Debye temperature of 519, T = 6 gives x = 519 / 6 = 86.5 and T = 1 gives 519; the
  // amplitude must stay above the 0 K value and within 0.2 % of it.
  for (double T : {6.0, 3.0, 1.0}) {  // x above 80, 160 and far beyond
    Thermal::Init(table, atoms, T);
    EXPECT_GT(TAmp(si), zeroPoint);
    EXPECT_NEAR(TAmp(si), zeroPoint, 2e-3 * zeroPoint) << T;
  }
}

TEST_F(ThermalTest, SpeciesWithoutDebyeTemperatureKeepTheirValues) {
  int none = Add("H", 1.0, 1, 0.0);
  int si = Add("Si", 28.086, 14, 519.0);
  // A marker value that Init must leave untouched for a species with Debye temperature 0.
  table[ThermalQuantiles + none] = 42.0;
  Thermal::Init(table, atoms, 300.0);
  EXPECT_EQ(TAmp(none), 0.0);
  EXPECT_EQ(table[ThermalQuantiles + none], 42.0);
  EXPECT_GT(TAmp(si), 0.0);
}

TEST_F(ThermalTest, SecondCallFollowsTheNewTemperature) {
  int si = Add("Si", 28.086, 14, 519.0);
  Thermal::Init(table, atoms, 300.0);
  ThermalAmplitudes first = table;
  Thermal::Init(table, atoms, 0.0);
  // The quantiles do not depend on temperature, so a second call leaves them unchanged while the
  // amplitude follows the new T.
  for (int k = 0; k < ThermalQuantiles; ++k) ASSERT_EQ(table[k], first[k]);
  EXPECT_NEAR(TAmp(si), 0.0500, 0.00005);
  EXPECT_EQ(table[ThermalQuantiles + si], TAmp(si));
}

TEST_F(ThermalTest, EmptySpeciesListIsABrokenInvariant) {
  // The death message must match the asserted condition on the number of species.
  EXPECT_DEATH(Thermal::Init(table, atoms, 300.0), "Atoms.NumberOfElements\\(\\) > 0");
}
}  // namespace
