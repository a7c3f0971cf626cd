// Binary collisions of boron with silicon candidates placed by hand, and the partner
// selection of a step: the window behind the nearest collision, the dropping of the
// previous step's partners and the sums handed to the collision step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "config/atom.h"
#include "transport/binary_collision.h"
#include "transport/job_harness.h"
#include "transport/target.h"

namespace {
class PartnerSelection : public SharedHarnessTest {
 protected:
  void SetUp() override {
    engine().SetParameters(Vector(5.431, 5.431, 5.431), 2.7155, 0.1 + GeometryTolerance, 10.0,
                           0.0);
    Particle& p = engine().Current;
    p = Particle();
    p.Site.Species = 1;
    p.Site.Pos = Vector(0.0, 0.0, 0.0);
    p.Abs = Vector(100.0, 20.0, 30.0);
    p.Dir = Vector(1.0, 0.0, 0.0);
    p.Energy = 10000.0;
    p.Status = PROJECTILE;
  }
  void TearDown() override {
    engine().Candidates.DeleteAll();
    engine().Partners.DeleteAll();
    engine().PreviousPartners.DeleteAll();
  }
  static BinaryCollision& collider() { return harness->Sim().Collider; }

  // A silicon candidate at the cell position (no thermal displacement).
  static Particle Candidate(const Vector& q) {
    Particle c;
    c.Site = LatticeSite(2, 0, q.x, q.y, q.z, 2, 1.0);
    c.Org = q;
    return c;
  }
  void Place(const std::vector<Vector>& positions) {
    engine().Candidates.DeleteAll();
    for (const Vector& q : positions) engine().Candidates.Add(Candidate(q));
  }
  int Select() {
    engine().Partners.DeleteAll();
    return engine().Phase1(collider(), momentum2, share, aux, direction, advance);
  }
  // The collision distance of a single candidate at the position.
  double NearestAt(const Vector& q) {
    Place({q});
    engine().PreviousPartners.DeleteAll();
    Select();
    const double d = engine().Partners.Begin->Data.Ghi;
    engine().PreviousPartners.DeleteAll();
    return d;
  }
  std::vector<int> PartnerSpecies() {
    std::vector<int> out;
    for (auto* n = engine().Partners.Begin; n; n = n->Next) out.push_back(n->Data.Site.Species);
    return out;
  }

  double momentum2 = 0, share = 0, aux = 0;
  Vector direction{0, 0, 0}, advance{0, 0, 0};
};

TEST_F(PartnerSelection, HeadOnCollisionSendsTheRecoilStraightAhead) {
  Particle projectile = engine().Current;
  Particle partner = Candidate(Vector(2.0, 0.0, 0.0));
  double nearest = 1e10, sum5 = 0, sum6 = 0;
  collider().Compute(projectile, partner, nearest, sum5, sum6);
  EXPECT_EQ(partner.ImpactParameter, 0.0);
  EXPECT_GT(partner.Energy, 0.0);
  const double k = std::sqrt(partner.Energy * 28.086 / 11.009);
  EXPECT_NEAR(partner.Dir.x, k, 1e-12);
  EXPECT_EQ(partner.Dir.y, 0.0);
  EXPECT_EQ(partner.Dir.z, 0.0);
  EXPECT_EQ(nearest, partner.Ghi);
  EXPECT_LE(partner.Ghi, 2.0);  // the correction of the collision point is not above 0
  EXPECT_EQ(projectile.Site.Pos, Vector(partner.Ghi, 0.0, 0.0));
  EXPECT_EQ(projectile.ImpactParameter, 0.0);
  EXPECT_LE(projectile.Energy, 10000.0);
  EXPECT_EQ(sum5, 0.0);
  EXPECT_EQ(sum6, 0.0);
}

TEST_F(PartnerSelection, SiteOnAnAxisPathGivesAZeroImpactParameter) {
  // Along <111> with vibrations off a site can lie on the path; rounding may then make
  // |R|^2 - s^2 negative, which must not become NaN.
  const Vector dir = Vector(1.0, 1.0, 1.0).Unit();
  Particle projectile = engine().Current;
  projectile.Dir = dir;
  int onPath = 0;
  for (int n = 1; n <= 200 && onPath == 0; ++n) {
    const Vector q = Vector(1.0, 1.0, 1.0) * (0.01 * n);
    if (q.Dot(q) - dir.Dot(q) * dir.Dot(q) < 0.0) {
      ++onPath;
      Particle a = projectile, b = Candidate(q);
      double nearest = 1e10, sum5 = 0, sum6 = 0;
      collider().Compute(a, b, nearest, sum5, sum6);
      EXPECT_EQ(b.ImpactParameter, 0.0);
      EXPECT_TRUE(std::isfinite(b.Ghi) && std::isfinite(b.Energy) && std::isfinite(a.Energy));
    }
  }
  EXPECT_EQ(onPath, 1);
}

TEST_F(PartnerSelection, CandidateBehindTheClosestApproachCollidesAtTheMinimalDistance) {
  Particle a = engine().Current, behind = Candidate(Vector(-0.5, 0.5, 0.0));
  Particle b = engine().Current, ahead = Candidate(Vector(1e-05, 0.5, 0.0));
  double nearest = 1e10, sum5 = 0, sum6 = 0;
  collider().Compute(a, behind, nearest, sum5, sum6);
  collider().Compute(b, ahead, nearest, sum5, sum6);
  EXPECT_DOUBLE_EQ(behind.ImpactParameter, 0.5);  // from the true distance ahead
  EXPECT_NEAR(behind.Ghi, ahead.Ghi, 1e-12);      // both collide at s = 1e-05
}

TEST_F(PartnerSelection, WindowKeepsPartnersCloseBehindTheNearest) {
  // Candidates at the same impact parameter 0.5 share the correction of the collision
  // point, so their collision distances differ as their distances ahead.
  const double d1 = NearestAt(Vector(1.0, 0.5, 0.0));
  struct Case {
    const char* Name;
    double Window, Second;
    bool Kept;
  } cases[] = {
      {"equal distances", 0.0, 1.0, true},
      {"just inside the tolerance", 0.0, 1.0 + 0.9 * GeometryTolerance * d1, true},
      {"just outside the tolerance", 0.0, 1.0 + 1.1 * GeometryTolerance * d1, false},
      {"inside the window", 0.25, 1.25 + 0.9 * GeometryTolerance * (d1 + 0.25), true},
      {"outside the window", 0.25, 1.25 + 1.1 * GeometryTolerance * (d1 + 0.25), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    engine().Window = c.Window;
    Place({{1.0, 0.5, 0.0}, {c.Second, 0.0, 0.5}});
    ASSERT_EQ(Select(), c.Kept ? 2 : 1);
    // Every candidate leaves a partner record; one outside the window has species 0.
    EXPECT_EQ(PartnerSpecies(), (std::vector<int>{2, c.Kept ? 2 : 0}));
    EXPECT_EQ(engine().PreviousPartners.Count, c.Kept ? 2 : 1);
    const Particle& first = engine().Partners.Begin->Data;
    const Particle& second = engine().Partners.End->Data;
    EXPECT_EQ(share, first.Energy + (c.Kept ? second.Energy : 0.0));
    EXPECT_EQ(advance, Vector(c.Kept ? std::max(first.Ghi, second.Ghi) : first.Ghi, 0, 0));
    engine().PreviousPartners.DeleteAll();
  }
}

TEST_F(PartnerSelection, OutputsAreTheSumsOfTheKeptPartners) {
  engine().Window = 0.25;
  Place({{1.0, 0.5, 0.0}, {1.1, -0.5, 0.0}, {1.05, 0.0, 0.6}});
  ASSERT_EQ(Select(), 3);
  Vector momentum(0, 0, 0);
  double sum = 0, farthest = -1e10;
  const Vector offset(100.0, 20.0, 30.0);
  auto* candidate = engine().Candidates.Begin;
  for (auto* n = engine().Partners.Begin; n; n = n->Next, candidate = candidate->Next) {
    momentum += n->Data.Dir;
    sum += n->Data.Energy;
    farthest = std::max(farthest, n->Data.Ghi);
    // The partner's site and its recoil's start point, shifted along the projectile's
    // direction, in absolute coordinates.
    EXPECT_EQ(n->Data.Org, candidate->Data.Site.Pos + offset);
    EXPECT_GT(n->Data.Site.Pos.x, candidate->Data.Site.Pos.x);
    EXPECT_EQ(n->Data.Site.Pos.y, candidate->Data.Site.Pos.y);
    EXPECT_EQ(n->Data.Abs, n->Data.Site.Pos + offset);
  }
  const Vector outgoing = Vector(1.0, 0.0, 0.0) - momentum;
  EXPECT_NEAR(momentum2, outgoing.Dot(outgoing), 1e-15);
  EXPECT_NEAR(direction.x, outgoing.x / outgoing.Length(), 1e-15);
  EXPECT_NEAR(direction.Length(), 1.0, 1e-15);
  EXPECT_EQ(share, sum);
  EXPECT_EQ(aux, 0.0);
  EXPECT_EQ(advance, Vector(farthest, 0.0, 0.0));
  // The previous partners are the undisplaced sites, in absolute coordinates.
  std::vector<Vector> previous;
  for (auto* n = engine().PreviousPartners.Begin; n; n = n->Next) previous.push_back(n->Data);
  EXPECT_EQ(previous, (std::vector<Vector>{{101.0, 20.5, 30.0}, {101.1, 19.5, 30.0}, {101.05, 20.0, 30.6}}));
}

TEST_F(PartnerSelection, PartnersOfThePreviousStepAreDropped) {
  engine().Window = 0.25;
  Place({{1.0, 0.5, 0.0}, {1.1, -0.5, 0.0}});
  ASSERT_EQ(Select(), 2);
  // The next step sees the same two sites and a new one: only the new one is computed.
  const int before = RepeatedPartners;
  Place({{1.1, -0.5, 0.0}, {1.2, 0.0, 0.5}, {1.0, 0.5, 0.0}});
  ASSERT_EQ(Select(), 1);
  EXPECT_EQ(RepeatedPartners, before + 2);
  EXPECT_EQ(engine().Candidates.Count, 1);
  EXPECT_EQ(engine().Partners.Count, 1);
  ASSERT_EQ(engine().PreviousPartners.Count, 1);
  EXPECT_EQ(engine().PreviousPartners.Begin->Data, Vector(101.2, 20.0, 30.5));
  // Only the atom hit last: dropped, result 0, the previous partners stay.
  Place({{1.2, 0.0, 0.5}});
  EXPECT_EQ(Select(), 0);
  EXPECT_EQ(RepeatedPartners, before + 3);
  EXPECT_EQ(engine().Candidates.Count, 0);
  EXPECT_EQ(engine().Partners.Count, 0);
  EXPECT_EQ(engine().PreviousPartners.Count, 1);
}

// The frame offset of a step is the particle's absolute position less its cell position,
// both moved by the step: after a move it carries another rounding, and a partner of the
// step before is still the same site.
TEST_F(PartnerSelection, PartnersOfThePreviousStepAreDroppedWhateverTheRoundingOfTheOffset) {
  engine().Window = 0.25;
  Particle& p = engine().Current;
  p.Abs = Vector(1234.5678, 20.0, 30.0);
  p.Site.Pos = Vector(0.1, 0.0, 0.0);
  Place({{1.0, 0.5, 0.0}, {1.1, -0.5, 0.0}});
  ASSERT_EQ(Select(), 2);
  p.Abs.x += 0.3;
  p.Site.Pos.x += 0.3;
  ASSERT_NE(p.Abs.x - p.Site.Pos.x, 1234.5678 - 0.1);  // the offset is rounded otherwise
  const int before = RepeatedPartners;
  Place({{1.1, -0.5, 0.0}, {1.0, 0.5, 0.0}});
  EXPECT_EQ(Select(), 0);
  EXPECT_EQ(RepeatedPartners, before + 2);
  EXPECT_EQ(engine().Candidates.Count, 0);
}
}  // namespace
