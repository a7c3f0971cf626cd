#include "physics/energy_loss.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "config/parameters.h"
#include "physics/stopping_models.h"
#include "physics/stopping_support.h"
#include "physics/stopping_table.h"
#include "target/edt3d.h"
#include "target/layers.h"

namespace {
constexpr double Z1 = 5, M1 = 10.811;  // boron
constexpr double Density = 0.2;        // electrons per A^3
const Vector Origin{0.1, 0.2, 0.3};
const Vector AlongX{1, 0, 0};

// Boron with our model and ZBL ionization in a uniform electron gas; the stopping
// table of the process's cache is computed once for the suite in a private directory.
class EnergyLossTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Directory = new ScopedTableDirectory;
    Saved = {StoppingModelIndex, IonizationModelIndex, CurrentRS0, CurrentLayerIndex};
    StoppingModelIndex = 2;
    IonizationModelIndex = 0;
    CurrentRS0 = 1.85;
    CurrentLayerIndex = 0;
    testing::internal::CaptureStderr();
    StoppingTables.Stopping(0.5, Z1, 2.0);
    testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() {
    StoppingTables.Free();
    StoppingModelIndex = Saved.stopping;
    IonizationModelIndex = Saved.ionization;
    CurrentRS0 = Saved.rs0;
    CurrentLayerIndex = Saved.layer;
    delete Directory;
    Directory = nullptr;
  }

  void SetUp() override {
    Uniform.Allocate(5.431, 5.431, 5.431, 4, 4, 4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) Uniform.Set(i, j, k, Density);
  }
  void TearDown() override { NeighbourPoints.DeleteAll(); }

  // The one-electron radius (bohr) of the uniform gas, and its stopping at energy E
  // (eV) from the same cache.
  static double UniformRs() {
    return std::pow(0.23873241460667102 / Density, 1.0 / 3) * 1.8897259885789234;
  }
  static double Stopping(double E) {
    return StoppingTables.Stopping(std::sqrt(E * VelocitySquaredPerEV / M1), Z1, UniformRs());
  }

  // The neighbour term of the table: C sum phi(d) / d at X for the partner Zs.
  static double NeighbourTerm(const Vector& X, double Zs) {
    const double as = 0.4683766 / (std::pow(Z1, 0.23) + std::pow(Zs, 0.23));
    const double* T = NeighbourTermTable();
    double sum = 0;
    for (auto* node = NeighbourPoints.Begin; node; node = node->Next) {
      const double d = (node->Data - X).Length();
      const double s = d / as * 200;
      const int n = static_cast<int>(s);
      if (n < 998) sum += (T[n] + (T[n + 1] - T[n]) * (s - n)) / d;
    }
    return Zs * Z1 * 14.41959597 * sum;
  }

  // The loss of a segment at constant energy E, summed over n steps of L / n, each
  // taken where it begins: with n large, the integral of the stopping along the path.
  static double StepSum(const EDT& table, const Vector& x0, const Vector& u, double E, double L,
                        int n) {
    double lost = 0;
    for (int k = 0; k < n; ++k) {
      const Vector X = x0 + u * (k * L / n);
      const double rs = std::cbrt(0.23873241460667102 / table.Value(X.x, X.y, X.z)) * 1.8897259885789234;
      const double v = std::sqrt((E - lost) * VelocitySquaredPerEV / M1);
      lost += StoppingTables.Stopping(v, Z1, rs) * L / n;
    }
    return lost;
  }

  double Loss(double E0, double E1, double L, int Zsel = 0) const {
    return Uniform.EnergyLoss(Z1, M1, Origin, AlongX, E0, E1, L, Zsel);
  }

  struct Selection {
    int stopping, ionization;
    double rs0;
    int layer;
  };
  static Selection Saved;
  static ScopedTableDirectory* Directory;
  EDT Uniform;
};

EnergyLossTest::Selection EnergyLossTest::Saved;
ScopedTableDirectory* EnergyLossTest::Directory = nullptr;
}  // namespace

TEST(NeighbourTermTable, IsTheUniversalScreeningOnSteps0005) {
  const double* T = NeighbourTermTable();
  EXPECT_DOUBLE_EQ(T[0], 1.0);
  EXPECT_NEAR(T[200], 0.416411297598112, 1e-15);
  EXPECT_NEAR(T[500], 0.1677527639273456, 1e-15);
  for (int n = 1; n < NeighbourTermPoints; ++n) EXPECT_LT(T[n], T[n - 1]);
}

TEST_F(EnergyLossTest, AtConstantEnergyTheLossIsStoppingTimesLength) {
  for (double E : {2000.0, 1e5}) {
    // A segment short enough that its own loss leaves the energy constant.
    EXPECT_NEAR(Loss(E, E, 1e-3), Stopping(E) * 1e-3, 1e-6 * Stopping(E) * 1e-3);
    for (double L : {0.5, 2.0, 6.0})
      EXPECT_NEAR(Loss(E, E, L), Stopping(E) * L, 2e-3 * Stopping(E) * L) << E << " " << L;
  }
}

// An atom with 24801.66 eV per amu moves at the Bohr velocity: the loss is the stopping at
// v = 1. With the proton's mass taken for the amu it would move 0.36 % slower.
TEST_F(EnergyLossTest, AnAtomWith24802eVPerAmuMovesAtTheBohrVelocity) {
  const double E = 24801.661340794566 * M1;
  const double expected = StoppingTables.Stopping(1.0, Z1, UniformRs()) * 1e-3;
  EXPECT_NEAR(Loss(E, E, 1e-3), expected, 1e-5 * expected);
}

TEST_F(EnergyLossTest, TheLossFallsWithTheEnergyAtTheSegmentEnd) {
  const double E0 = 2000, L = 1.0;
  double previous = Loss(E0, E0, L);
  EXPECT_LE(previous, Stopping(E0) * L);
  for (double E1 : {1800.0, 1500.0, 1000.0, 500.0, 100.0, 0.0}) {
    const double loss = Loss(E0, E1, L);
    EXPECT_LT(loss, previous) << E1;
    EXPECT_GT(loss, Stopping(E1) * L) << E1;
    previous = loss;
  }
  // The energy rises along the segment: the loss rises with it.
  EXPECT_GT(Loss(E0, 3000, L), Loss(E0, E0, L));
}

TEST_F(EnergyLossTest, NoLengthGivesNoLossAndReadsNothing) {
  const EDT empty;  // no grid: any density lookup would fail
  NeighbourPoints.Add(Origin);
  for (double L : {0.0, -1.0})
    for (int Zsel : {0, 14}) EXPECT_EQ(empty.EnergyLoss(Z1, M1, Origin, AlongX, 1000, 900, L, Zsel), 0.0);
}

TEST_F(EnergyLossTest, ANegativeEnergyEstimateLosesNothing) {
  EXPECT_EQ(Loss(-1, -1, 2.0), 0.0);
  // A neighbour point next to the path drives every estimate below zero.
  NeighbourPoints.Add(Origin + Vector(0, 0.01, 0));
  EXPECT_EQ(Loss(200, 200, 1e-3, 14), 0.0);
  EXPECT_GT(Loss(200, 200, 1e-3, 0), 0.0);
}

TEST_F(EnergyLossTest, TheFreeFlightDoesNotReadTheNeighbourPoints) {
  const double alone = Loss(5000, 4000, 2.0);
  NeighbourPoints.Add(Origin);  // at distance 0: an infinite neighbour term if read
  NeighbourPoints.Add(Origin + Vector(0.5, 0.1, 0));
  EXPECT_EQ(Loss(5000, 4000, 2.0), alone);
}

TEST_F(EnergyLossTest, TheNeighbourTermLowersTheEnergyByWhatTheTableSays) {
  // On a very short segment every step sees the same neighbour term K, so the loss is
  // that of the energy E0 - K without the term.
  const double E0 = 5000, L = 1e-6;
  const struct {
    Vector offsets[2];
    int count;
    int Zs;
  } cases[] = {
      {{{0, 0.3, 0}, {0, 0, 0}}, 1, 14},
      {{{0, 0.3, 0}, {0, -0.2, 0.1}}, 2, 14},
      {{{0, 0, 0.25}, {0, 0, 0}}, 1, 33},
  };
  for (const auto& c : cases) {
    for (int p = 0; p < c.count; ++p) NeighbourPoints.Add(Origin + c.offsets[p]);
    const double K = NeighbourTerm(Origin, c.Zs);
    ASSERT_GT(K, 100.0);
    ASSERT_LT(K, E0);
    EXPECT_NEAR(Loss(E0, E0, L, c.Zs), Loss(E0 - K, E0 - K, L), 1e-6 * Loss(E0 - K, E0 - K, L));
    NeighbourPoints.DeleteAll();
  }
}

TEST_F(EnergyLossTest, NeighboursBeyondTheTableAddNothing) {
  // For boron and silicon the table ends at 998 x 0.005 x 0.1427 A, about 0.712 A.
  const double without = Loss(5000, 5000, 1e-6, 14);
  NeighbourPoints.Add(Origin + Vector(0, 0.75, 0));
  NeighbourPoints.Add(Origin + Vector(0, 0, -2.9));
  EXPECT_EQ(Loss(5000, 5000, 1e-6, 14), without);
  EXPECT_EQ(without, Loss(5000, 5000, 1e-6, 0));
}

// In a density that changes along the path, each segment's loss is the sum over its 30
// steps of L / 30 taken where each begins, to within a few tenths of a percent, and the
// sum over many segments to within a few hundredths.
TEST_F(EnergyLossTest, TheLossOfAChangingDensityIsThatOfThirtySteps) {
  EDT wavy;
  constexpr int N = 16;
  constexpr double A = 5.431, Pi = 3.14159265358979;
  wavy.Allocate(A, A, A, N, N, N);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k)
        wavy.Set(i, j, k, 0.2 + 0.15 * std::sin(2 * Pi * i / N) * std::cos(2 * Pi * j / N) +
                              0.05 * std::cos(4 * Pi * k / N));
  double loss = 0, steps = 0;
  for (int n = 0; n < 40; ++n) {
    const Vector x0(0.37 * n, -0.21 * n, 0.13 * n);
    const Vector u = Vector(std::cos(0.7 * n), std::sin(0.7 * n), 0.3 * std::cos(1.3 * n)).Unit();
    const double L = 0.4 + 0.07 * n, E = 5000;
    const double segment = wavy.EnergyLoss(Z1, M1, x0, u, E, E, L, 0);
    const double thirty = StepSum(wavy, x0, u, E, L, 30);
    EXPECT_NEAR(segment, thirty, 5e-3 * thirty) << n;
    loss += segment;
    steps += thirty;
  }
  EXPECT_NEAR(loss, steps, 5e-4 * steps);
}
