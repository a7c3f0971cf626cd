// The collision step: the energy balance, the recoils with their displacement
// thresholds and damage bookings, the move to the end of the step, and whole steps of
// boron among silicon candidates placed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "transport/damage.h"
#include "transport/job_harness.h"
#include "transport/target.h"

namespace {
class CollisionStep : public SharedHarnessTest {
 protected:
  void SetUp() override {
    engine().SetParameters(Vector(5.431, 5.431, 5.431), 2.7155, 0.1 + GeometryTolerance, 10.0,
                           0.25);
    Particle& p = engine().Current;
    p = Mover();
    engine().NewState = p;
    savedDamage = Damage;
  }
  void TearDown() override {
    engine().Candidates.DeleteAll();
    engine().Partners.DeleteAll();
    engine().PreviousPartners.DeleteAll();
    ions.DeleteAll();
    results.DeleteAll();
    layer.Sites.DeleteAll();
    Damage = savedDamage;
  }
  static Particle Mover() {
    Particle p;
    p.Site = LatticeSite(1, 0, 0.0, 0.0, 0.0, 0, 1.0);
    p.Abs = Vector(100.0, 20.0, 30.0);
    p.Dir = Vector(1.0, 0.0, 0.0);
    p.Energy = 10000.0;
    p.Ghi = 0.5;
    p.Status = PROJECTILE;
    p.Weight = 0.5;
    return p;
  }
  static Particle Candidate(const Vector& q) {
    Particle c;
    c.Site = LatticeSite(2, 0, q.x, q.y, q.z, 2, 1.0);
    c.Org = q;
    return c;
  }
  void AddSite(double energy1, double energy2) {
    XtalSite site;
    site.Atom1 = 2;
    site.Atom2 = 1;
    site.Fraction = 0.5;
    site.Type = 6;
    site.Energy1 = energy1;
    site.Energy2 = energy2;
    layer.Sites.Add(site);
  }

  DamageProfile savedDamage;
  List<Particle> ions, results;
  Layer layer;
};

TEST_F(CollisionStep, EnergyBalanceSharesE0) {
  const double E0 = 1000.0;
  struct Case {
    double P2, Share, Se;
    double F, Energy;
  } cases[] = {
      {0.8, 0.2, 0.0, 1.0, 800.0},            // no electronic loss: f = 1 / (P2 + b)
      {0.5, 0.25, 0.0, 1.0 / 0.75, 2000.0 / 3},  // ... and the energy is f x P2 x E0
      {0.7, 0.2, 100.0, 1.0, 700.0},
      {0.45, 0.3, 250.0, 1.0, 450.0},
      {0.4, 0.8, 300.0, 1.0 / 1.5, 400.0 / 1.5},
      {-0.1, 0.6, 500.0, 1.0 / 1.1, 0.0},  // losses above E0: scaled down, energy 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.P2);
    engine().Current.Energy = E0;
    const long double f = engine().EnergyBalance(c.P2, c.Share, c.Se);
    EXPECT_NEAR(static_cast<double>(f), c.F, 1e-12);
    EXPECT_NEAR(engine().NewState.Energy, c.Energy, 1e-9);
    // The mover, the recoils and the electrons take E0 between them, or all of it.
    EXPECT_NEAR(engine().NewState.Energy + static_cast<double>(f * c.Share * E0 + f * c.Se), E0,
                1e-9);
  }
}

TEST_F(CollisionStep, RecoilsAboveTheirSiteDisplacementEnergyAreLaunched) {
  // Two basis sites (numbered 0 and 1 by the lattice builder, 1 and 2 in the layer's
  // list) with different energies; species 1 is the alloy's second species.
  AddSite(15.0, 25.0);
  AddSite(30.0, 40.0);
  Damage.Mode = 2;  // displaced and left recoils book different values
  const double E0 = 1024.0, w = 0.5;
  struct Case {
    int Basis, Species;
    double T;
    bool Displaced;
  } cases[] = {
      {0, 2, 25.0, false}, {0, 2, 26.0, true}, {0, 1, 35.0, false}, {0, 1, 36.0, true},
      {1, 2, 40.0, false}, {1, 2, 41.0, true}, {1, 1, 50.0, false}, {1, 1, 51.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Basis << " " << c.Species << " " << c.T);
    engine().Current.Energy = E0;
    engine().Current.Weight = w;
    // The mover at the start of the step, 5.05 A deep: bin 50 of the fresh histograms.
    engine().NewState.Abs =
        Vector(SurfaceMatrix.m[0][0], SurfaceMatrix.m[0][1], SurfaceMatrix.m[0][2]) * 5.05;
    Particle partner = Candidate(Vector(3.0, -3.0, 6.0));
    partner.Site.Basis = static_cast<std::uint8_t>(c.Basis);
    partner.Site.Species = static_cast<std::uint8_t>(c.Species);
    partner.Energy = c.T / E0;  // T/E
    partner.Dir = Vector(0.0, 0.3, 0.4);
    partner.Abs = Vector(200.0, 0.0, 0.0);
    partner.ImpactParameter = 0.25;
    engine().Partners.DeleteAll();
    engine().Partners.Add(partner);
    Particle skipped = partner;
    skipped.Site.Species = 0;  // a candidate outside the window
    engine().Partners.Add(skipped);
    ions.DeleteAll();
    ions.Add(Mover());
    Damage.Survival.Init(0.0f, 10.0f);
    Damage.NewDamage.Init(0.0f, 10.0f);
    for (int i = 0; i < 100; ++i) Damage.Survival.Bins[i] = 1.0f, Damage.NewDamage.Bins[i] = 0.0f;

    engine().MakeRecoils(ions, 1.0L, layer);

    ASSERT_EQ(ions.Count, c.Displaced ? 2 : 1);
    if (c.Displaced) {
      const Particle& recoil = ions.End->Data;
      EXPECT_EQ(recoil.Energy, 11.0);
      EXPECT_EQ(recoil.Status, SECONDARY_PROJ);
      EXPECT_EQ(recoil.Ghi, engine().MinFlight);
      EXPECT_EQ(recoil.Weight, w);
      EXPECT_NEAR(recoil.Dir.y, 0.6, 1e-15);
      EXPECT_NEAR(recoil.Dir.z, 0.8, 1e-15);
      EXPECT_NEAR(recoil.Site.Pos.x, -2.431, 1e-12);  // folded once
      EXPECT_NEAR(recoil.Site.Pos.y, 2.431, 1e-12);
      EXPECT_NEAR(recoil.Site.Pos.z, 6.0 - 2 * 5.431, 1e-12);
      EXPECT_EQ(recoil.Abs, partner.Abs);
      EXPECT_EQ(recoil.ImpactParameter, 0.25);
    }
    // Booked at the mover's depth: T x w for a recoil left in place, the displacement
    // energy of the model x w for a launched one.
    const double width = Damage.NewDamage.mAncho;
    const double booked = c.Displaced ? Damage.DisplacementEnergy * w / width : c.T * w / width;
    EXPECT_FLOAT_EQ(Damage.NewDamage.Bins[50], static_cast<float>(Damage.DefectYield * booked));
    EXPECT_FLOAT_EQ(Damage.Survival.Bins[50],
                    static_cast<float>(1.0 - Damage.AmorphousYield * booked));
    EXPECT_EQ(Damage.NewDamage.Bins[51], 0.0f);
  }
}

TEST_F(CollisionStep, EndOfStepDistanceAndStop) {
  struct Case {
    const char* Name;
    double Advance, CurrentGhi;
    Vector N, PartnerSite;
    double Ghi;
  } cases[] = {
      // t = 1 < Ghi 2: extra (2 - 1) x cos(Dir, N) = 1; the partner 0.5 ahead of the end.
      {"partner ahead", 1.0, 2.0, {1, 0, 0}, {101.5, 20.5, 30.0}, 1.0 + 0.5},
      {"partner behind", 1.0, 2.0, {1, 0, 0}, {100.5, 20.5, 30.0}, 1.0 + 0.100021724},
      {"new direction across", 1.0, 2.0, {0, 1, 0}, {100.5, 20.5, 30.0}, 0.5},
      {"new direction back", 1.0, 2.0, {-1, 0, 0}, {100.5, 20.5, 30.0}, 0.5},
      {"advance beyond Ghi", 2.5, 2.0, {1, 0, 0}, {101.0, 20.5, 30.0}, 0.100021724},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    engine().Current.Ghi = c.CurrentGhi;
    engine().Current.Collisions = 4;
    engine().Current.FreeFlights = 7;
    engine().Current.Path = 10.0;
    engine().NewState = engine().Current;
    engine().NewState.Energy = 5000.0;
    engine().Partners.DeleteAll();
    Particle partner = Candidate(NullVector);
    partner.Org = c.PartnerSite;
    engine().Partners.Add(partner);
    ions.DeleteAll();
    ions.Add(engine().Current);
    engine().Makecollision(results, ions, Vector(c.Advance, 0, 0), c.N);
    ASSERT_EQ(ions.Count, 1);
    const Particle& moved = ions.Begin->Data;
    EXPECT_NEAR(moved.Ghi, c.Ghi, 1e-12);
    EXPECT_EQ(moved.Abs, Vector(100.0 + c.Advance, 20.0, 30.0));
    EXPECT_EQ(moved.Dir, c.N);
    EXPECT_EQ(moved.Collisions, 5u);
    EXPECT_EQ(moved.FreeFlights, 0u);
    EXPECT_EQ(moved.Path, 10.0 + c.Advance);
    EXPECT_EQ(moved.Energy, 5000.0);
  }

  // At or below the cut-off the particle stops where the step ends.
  struct Stop {
    ParticleStatus Status, Final;
    double Energy;
  } stops[] = {
      {PROJECTILE, IMPLANTED_ION, 10.0},
      {SECONDARY_PROJ, INTERSTITIAL, 3.0},
      {PROJECTILE, PROJECTILE, std::nextafter(10.0, 11.0)},
  };
  for (const Stop& s : stops) {
    engine().Current.Status = s.Status;
    engine().NewState = engine().Current;
    engine().NewState.Energy = s.Energy;
    ions.DeleteAll();
    results.DeleteAll();
    ions.Add(engine().Current);
    ions.Add(Mover());
    engine().Makecollision(results, ions, Vector(1.0, 0, 0), Vector(1, 0, 0));
    const bool stopped = s.Final != s.Status;
    ASSERT_EQ(results.Count, stopped ? 1 : 0);
    EXPECT_EQ(ions.Count, stopped ? 1 : 2);
    if (stopped) {
      EXPECT_EQ(results.Begin->Data.Status, s.Final);
    }
  }
  engine().Current.Status = VACANCY;
  engine().NewState = engine().Current;
  engine().NewState.Energy = 1.0;
  ions.DeleteAll();
  results.DeleteAll();
  ions.Add(engine().Current);
  testing::internal::CaptureStderr();
  engine().Makecollision(results, ions, Vector(1.0, 0, 0), Vector(1, 0, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# Error: Target::Makecollision, Wrong status VACANCY 2\n");
  ASSERT_EQ(results.Count, 1);
  EXPECT_EQ(results.Begin->Data.Status, VACANCY);
  EXPECT_EQ(ions.Count, 0);
}

TEST_F(CollisionStep, StepWithoutKeptPartnersLeavesNoPartnerRecord) {
  Simulator& sim = harness->Sim();
  AddSite(15.0, 15.0);
  // Measure the nearest collision distance, then close the window to exactly it: the
  // threshold is 0 and no partner is kept.
  engine().Candidates.Add(Candidate(Vector(1.0, 0.5, 0.0)));
  double momentum2, share, aux;
  Vector direction, advance;
  ASSERT_EQ(engine().Phase1(sim.Collider, momentum2, share, aux, direction, advance), 1);
  const double nearest = engine().Partners.Begin->Data.Ghi;
  engine().Partners.DeleteAll();
  engine().PreviousPartners.DeleteAll();
  ions.Add(Mover());
  engine().Window = -nearest;
  const long double partnersBefore = NSimMean;
  EXPECT_EQ(engine().Collide(results, ions, sim.Collider, sim.CurrentCrystal.Density3D, layer), -1);
  EXPECT_EQ(engine().Partners.Count, 0);
  EXPECT_EQ(NSimMean, partnersBefore);
  ASSERT_EQ(ions.Count, 1);
  EXPECT_EQ(ions.Begin->Data.Abs, Mover().Abs);
  EXPECT_EQ(ions.Begin->Data.Energy, 10000.0);
}

TEST_F(CollisionStep, WholeStepConservesEnergy) {
  Simulator& sim = harness->Sim();
  AddSite(0.0, 0.0);  // every recoil above the cut-off leaves its site
  engine().SetParameters(Vector(5.431, 5.431, 5.431), 2.7155, 0.1 + GeometryTolerance, 1e-6,
                         0.25);
  const Vector sites[][3] = {
      {{1.0, 0.5, 0.0}, {1.1, -0.4, 0.2}, {1.05, 0.0, 0.6}},
      {{0.8, 0.1, 0.0}, {0.9, 0.0, -1.2}, {1.0, 1.0, 1.0}},
      {{0.5, 0.0, 0.0}, {0.6, 0.05, 0.0}, {0.7, -0.1, 0.1}},
  };
  for (const auto& step : sites) {
    ions.DeleteAll();
    ions.Add(Mover());
    engine().PreviousPartners.DeleteAll();
    for (const Vector& q : step) engine().Candidates.Add(Candidate(q));
    const long double partnersBefore = NSimMean;
    const int kept = engine().Collide(results, ions, sim.Collider, sim.CurrentCrystal.Density3D, layer);
    engine().Candidates.DeleteAll();
    ASSERT_GE(kept, 1);
    EXPECT_EQ(NSimMean, partnersBefore + kept);
    EXPECT_EQ(engine().Partners.Count, 0);
    ASSERT_EQ(ions.Count, 1 + kept);
    double total = 0.0;
    for (auto* n = ions.Begin; n; n = n->Next) total += n->Data.Energy;
    for (auto* n = ions.Begin->Next; n; n = n->Next) {
      EXPECT_EQ(n->Data.Status, SECONDARY_PROJ);
      EXPECT_EQ(n->Data.Site.Species, 2);
    }
    // What the mover and the recoils do not carry went to the electrons: a small part.
    const double electronic = 10000.0 - total;
    EXPECT_GT(electronic, 0.0);
    EXPECT_LT(electronic, 500.0);
    EXPECT_EQ(ions.Begin->Data.Collisions, 1u);
  }
}
}  // namespace
