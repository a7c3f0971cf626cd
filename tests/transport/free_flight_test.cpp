// Free flights of the head of the ion stack: the step length, the fold of the cell
// coordinates, the front and back exits and the stop, each at its boundary.
#include <gtest/gtest.h>

#include <cmath>

#include "transport/job_harness.h"
#include "transport/target.h"

namespace {
TEST(FreeFlight, PeriodsAndMinimumFlight) {
  Target t;
  t.SetParameters(NullVector, 2.7155, 0.1 + GeometryTolerance, 10.0, 0.25);
  EXPECT_EQ(t.Period, Vector(5.431, 5.431, 5.431));
  EXPECT_EQ(t.HalfPeriod, Vector(2.7155, 2.7155, 2.7155));
  EXPECT_DOUBLE_EQ(t.MinFlight, 0.100021724);
  EXPECT_EQ(t.InteractionRadius, 2.7155);
  EXPECT_EQ(t.StopEnergy, 10.0);
  EXPECT_EQ(t.Window, 0.25);
  t.SetParameters(Vector(0.0, 5.0, 6.0), 2.7155, 0.1, 10.0, 0.25);
  EXPECT_EQ(t.Period, Vector(0.0, 5.0, 6.0));
  EXPECT_EQ(t.HalfPeriod, Vector(0.0, 2.5, 3.0));
}

TEST(FreeFlight, FoldsEachCoordinateOnce) {
  const Vector period(5.431, 5.431, 5.431), half = period * 0.5;
  struct Case {
    double In, Out;
  } cases[] = {
      {3.0, 3.0 - 5.431}, {-3.0, -3.0 + 5.431}, {6.0, 6.0 - 2 * 5.431}, {2.0, 2.0},
      {-2.7, -2.7},       {2.7155, 2.7155 - 5.431}, {0.0, 0.0}, {-9.0, -9.0 + 3 * 5.431},
  };
  for (const Case& c : cases) {
    Vector p(c.In, 0.0, -c.In);
    FoldIntoCell(p, period, half);
    EXPECT_EQ(p.x, c.Out) << c.In;
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, -c.Out) << c.In;
  }
}

class Flight : public SharedHarnessTest {
 protected:
  static void SetUpTestSuite() {
    SharedHarnessTest::SetUpTestSuite();
    // The first loss reads the stopping cache (and says so): done before any test.
    testing::internal::CaptureStderr();
    harness->Sim().Engine.ElectronicLoss(density(), At(50.0, Vector(1, 0, 0), PROJECTILE, 0.0),
                                         5000.0, Vector(0.5, 0, 0));
    testing::internal::GetCapturedStderr();
  }
  void SetUp() override {
    saved = SurfaceMatrix;
    SurfaceMatrix = Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    engine().SetParameters(NullVector, 2.7155, 0.1 + GeometryTolerance, 10.0, 0.25);
  }
  void TearDown() override {
    Crystal& crystal = harness->Sim().CurrentCrystal;
    crystal.UseShell(0);
    crystal.Restore();
    engine().CellFrame = crystal.Frame;
    SurfaceMatrix = saved;
    ions.DeleteAll();
    results.DeleteAll();
  }
  static const EDT& density() { return harness->Sim().CurrentCrystal.Density3D; }
  // A particle of 5 keV flying 0.5 A along dir from the depth x (identity frame).
  static Particle At(double x, const Vector& dir, ParticleStatus status, double impact) {
    Particle p;
    p.Site = LatticeSite(1, 0, 0.0, 0.0, 0.0, 0, 1.0);
    p.Abs = Vector(x, 1.0, 2.0);
    p.Dir = dir;
    p.Energy = 5000.0;
    p.Ghi = 0.5;
    p.Status = status;
    p.ImpactParameter = impact;
    return p;
  }
  // Flies the particle as the only element of the stack; "" when it stays in flight.
  ParticleStatus Fly(const Particle& p, double front, double back) {
    ions.DeleteAll();
    results.DeleteAll();
    ions.Add(p);
    engine().IncrementPosition(results, ions, front, back, density());
    return results.Count ? results.Begin->Data.Status : ions.Begin->Data.Status;
  }

  Matrix saved;
  List<Particle> ions, results;
};

TEST_F(Flight, ExitsThroughTheFrontAndTheBackBeyondTheInteractionRadius) {
  const Vector up(-1.0, 0.0, 0.0), down(1.0, 0.0, 0.0);
  // After the flight of 0.5 A the particle sits exactly at front - R, or just beyond it.
  const double atFront = -2.7155 + 0.5, atBack = (100.0 + 2.7155) - 0.5;
  const double pastFront = std::nextafter(atFront, -10.0), pastBack = std::nextafter(atBack, 200.0);
  struct Case {
    const char* Name;
    double Start;
    Vector Dir;
    ParticleStatus Status;
    double Impact;
    ParticleStatus Final;
    const char* Message;
  } cases[] = {
      {"at the front limit", atFront, up, PROJECTILE, 0.5, PROJECTILE, ""},
      {"beyond the front", pastFront, up, PROJECTILE, 0.5, BACK_SCATTERED, ""},
      {"a recoil beyond the front", pastFront, up, SECONDARY_PROJ, 0.5, SPUTTERED, ""},
      {"no collision yet", pastFront, up, PROJECTILE, 0.0, PROJECTILE, ""},
      {"wrong status at the front", pastFront, up, VACANCY, 0.5, VACANCY,
       "# Error: Target::IncrementPosition1, Wrong status VACANCY 2\n"},
      {"at the back limit", atBack, down, PROJECTILE, 0.0, PROJECTILE, ""},
      {"beyond the back", pastBack, down, PROJECTILE, 0.0, OUTSIDE_ION, ""},
      {"a recoil beyond the back", pastBack, down, SECONDARY_PROJ, 0.5, OUTSIDE_ATOM, ""},
      {"wrong status at the back", pastBack, down, INTERSTITIAL, 0.5, INTERSTITIAL,
       "Error: Target::IncrementPosition2, Wrong status INTERSTITIAL 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::internal::CaptureStderr();
    const ParticleStatus final = Fly(At(c.Start, c.Dir, c.Status, c.Impact), 0.0, 100.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Message);
    EXPECT_EQ(final, c.Final);
    const bool left = c.Final != c.Status || *c.Message;
    EXPECT_EQ(results.Count, left ? 1 : 0);
    EXPECT_EQ(ions.Count, left ? 0 : 1);
    if (left) {
      EXPECT_EQ(results.Begin->Data.Energy, 5000.0);  // leaving costs no electronic loss
      EXPECT_EQ(results.Begin->Data.FreeFlights, 1u);
    } else {
      EXPECT_LT(ions.Begin->Data.Energy, 5000.0);
    }
  }
}

TEST_F(Flight, StopsWhenTheEnergyFallsToTheCutOff) {
  const Vector down(1.0, 0.0, 0.0);
  const Particle p = At(50.0, down, PROJECTILE, 0.5);
  const double loss = static_cast<double>(engine().ElectronicLoss(density(), p, p.Energy, down * 0.5));
  ASSERT_GT(loss, 0.0);
  const double after = p.Energy - loss;
  struct Case {
    double Stop;
    ParticleStatus Status, Final;
    const char* Message;
  } cases[] = {
      {after, PROJECTILE, IMPLANTED_ION, ""},
      {std::nextafter(after, 0.0), PROJECTILE, PROJECTILE, ""},
      {after, SECONDARY_PROJ, INTERSTITIAL, ""},
      {after + 1.0, LATTICE_ATOM, LATTICE_ATOM,
       "# Error: Target::IncrementPosition, Wrong status LATTICE ATOM 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stop - after);
    engine().StopEnergy = c.Stop;
    Particle q = p;
    q.Status = c.Status;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Fly(q, 0.0, 100.0), c.Final);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Message);
    const Particle& last = results.Count ? results.Begin->Data : ions.Begin->Data;
    EXPECT_EQ(last.Energy, after);
    EXPECT_EQ(results.Count, c.Final != PROJECTILE ? 1 : 0);
  }
}

TEST_F(Flight, ShortGhiFliesTheMinimumAndKeepsIt) {
  Particle p = At(50.0, Vector(0.6, 0.8, 0.0), PROJECTILE, 0.5);
  p.Ghi = 0.01;
  p.Site.Pos = Vector(2.7, -2.7, 0.0);
  p.Path = 3.0;
  p.FreeFlights = 4;
  Fly(p, 0.0, 100.0);
  ASSERT_EQ(ions.Count, 1);
  const Particle& q = ions.Begin->Data;
  const double m = engine().MinFlight;
  EXPECT_EQ(q.Ghi, m);
  EXPECT_EQ(q.Abs, p.Abs + p.Dir * m);
  EXPECT_DOUBLE_EQ(q.Path, 3.0 + m);
  EXPECT_EQ(q.FreeFlights, 5u);
  // 2.7 + 0.06 is folded once, -2.7 + 0.08 stays in the cell.
  EXPECT_DOUBLE_EQ(q.Site.Pos.x, 2.7 + 0.6 * m - 5.431);
  EXPECT_DOUBLE_EQ(q.Site.Pos.y, -2.7 + 0.8 * m);
  // A longer Ghi is flown as it is.
  p.Ghi = 1.5;
  Fly(p, 0.0, 100.0);
  EXPECT_EQ(ions.Begin->Data.Ghi, 1.5);
  EXPECT_EQ(ions.Begin->Data.Abs, p.Abs + p.Dir * 1.5);
}
// The turn by angle degrees about the axis.
Matrix Turn(Vector axis, double angle) {
  const Vector n = axis.Unit();
  const double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180), t = 1 - c;
  return Matrix{{{t * n.x * n.x + c, t * n.x * n.y - s * n.z, t * n.x * n.z + s * n.y},
                 {t * n.x * n.y + s * n.z, t * n.y * n.y + c, t * n.y * n.z - s * n.x},
                 {t * n.x * n.z - s * n.y, t * n.y * n.z + s * n.x, t * n.z * n.z + c}}};
}

// A grain, or amorphized material, turns the working sites about the centre of the
// working shell: the density table, built in the frame of the unturned lattice, must be
// read where the particle lies against the turned sites, so that a particle flying
// along a turned channel loses what it loses along the channel itself.
TEST_F(Flight, ATurnedCrystalGivesTheChannelsDensityAlongItsTurnedChannel) {
  Crystal& crystal = harness->Sim().CurrentCrystal;
  const double a = 5.431;
  // Along x through the axis of a <100> channel, a quarter cell across from rows of
  // atoms.
  const Vector channel(0.3, a / 4, 0.0), along(1, 0, 0);
  Particle straight = At(0.0, along, PROJECTILE, 0.0);
  straight.Abs = straight.Site.Pos = channel;
  engine().CellFrame = crystal.Frame;
  const double inChannel =
      static_cast<double>(engine().ElectronicLoss(density(), straight, 4900.0, along * 2.0));
  ASSERT_GT(inChannel, 0.0);
  struct Case {
    int Shell;
    Matrix M;
  } cases[] = {
      {0, Turn({1, 2, 3}, 37)}, {0, Turn({1, -1, 0.5}, 75)}, {1, Turn({-2, 1, 1}, 71)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shell);
    crystal.UseShell(c.Shell);
    crystal.Rotate(c.M);
    Particle turned = straight;
    // Its cell coordinates relative to the turned centre; the absolute position is
    // wherever the particle's path has taken it.
    turned.Site.Pos = c.M.Apply(channel - crystal.ShellCentres[c.Shell]);
    turned.Abs = turned.Site.Pos + Vector(40.0, -7.0, 13.0);
    turned.Dir = c.M.Apply(along);
    engine().CellFrame = crystal.Frame;
    const double loss =
        static_cast<double>(engine().ElectronicLoss(density(), turned, 4900.0, turned.Dir * 2.0));
    EXPECT_NEAR(loss, inChannel, 1e-9 * inChannel);
    // Read at the absolute position along the turned direction, as the unturned lattice
    // would be read, the table gives another density.
    engine().CellFrame = DensityFrame{};
    const double unturned =
        static_cast<double>(engine().ElectronicLoss(density(), turned, 4900.0, turned.Dir * 2.0));
    EXPECT_GT(std::fabs(unturned - inChannel), 0.03 * inChannel);
  }
}
}  // namespace
