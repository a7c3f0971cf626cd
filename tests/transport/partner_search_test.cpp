// The partner search on small hand-made crystals: which sites become candidates, the
// bookkeeping of misses, the neighbour points, the alloy and thermal draws and the
// exact consumption of both random sources; and the rotation of the working sites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/crand.h"
#include "core/ranmar.h"
#include "physics/energy_loss.h"
#include "target/crystal.h"
#include "target/thermal.h"
#include "transport/job_harness.h"
#include "transport/target.h"

namespace {
// A particle at the cell origin moving along x, 100 A deep (identity surface matrix).
Particle Mover() {
  Particle p;
  p.Site.Pos = Vector(0.0, 0.0, 0.0);
  p.Abs = Vector(100.0, 0.0, 0.0);
  p.Dir = Vector(1.0, 0.0, 0.0);
  p.Ghi = 0.1 + GeometryTolerance;
  return p;
}

class PartnerSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = SurfaceMatrix;
    SurfaceMatrix = Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    savedTable = ThermalTable;
    for (int k = 0; k < ThermalQuantiles; ++k) ThermalTable[k] = 0.0;
    for (int j = 0; j <= N_ATOMS; ++j) ThermalTable[ThermalQuantiles + j] = 0.0;
    crystal.GhiLimit = 0.1 + GeometryTolerance;
  }
  void TearDown() override {
    SurfaceMatrix = saved;
    ThermalTable = savedTable;
    crystal.Sites.DeleteAll();
    for (List<LatticeSite>& shell : crystal.Shells) shell.DeleteAll();
    target.Candidates.DeleteAll();
    NeighbourPoints.DeleteAll();
  }
  // Shell 0 and the working sites of the crystal, its parameters kept.
  static void Place(Crystal& c, const std::vector<LatticeSite>& sites) {
    c.Shells[0].DeleteAll();
    for (const LatticeSite& site : sites) c.Shells[0].Add(site);
    c.Reset(c.BlockHalfSize, c.InteractionRadius, c.Lattice, c.GhiLimit, c.SimultaneousDistance);
  }
  void Sites(const std::vector<Vector>& positions, int species = 2) {
    std::vector<LatticeSite> sites;
    for (const Vector& q : positions) sites.emplace_back(species, 0, q.x, q.y, q.z, species, 1.0);
    Place(crystal, sites);
  }
  int Search(Particle& p, double front = 0.0, double back = 1e9) {
    target.Candidates.DeleteAll();
    return crystal.FindTargets(target, p, minImpact2, rng, front, back);
  }
  std::vector<Vector> CandidatePositions() {
    std::vector<Vector> out;
    for (auto* n = target.Candidates.Begin; n; n = n->Next) out.push_back(n->Data.Site.Pos);
    return out;
  }

  Matrix saved;
  ThermalAmplitudes savedTable;
  Crystal crystal;
  Target target;
  Ranmar rng{11, 22};
  double minImpact2 = 0.0;
};

// Radius2 of the default crystal: 2.7155^2 = 7.3739...; the window depth 0.5 A.
TEST_F(PartnerSearch, CandidateSelectionCases) {
  const double oldGhi = (0.1 + GeometryTolerance) + GeometryTolerance;
  struct Case {
    const char* Name;
    std::vector<Vector> Sites;
    std::vector<Vector> Kept;
    double Front, Back;
  } cases[] = {
      {"nothing ahead", {{-1.0, 0.5, 0.0}, {0.0, 1.0, 0.0}}, {}, 0.0, 1e9},
      {"exactly at OldGhi is no candidate, just beyond is",
       {{oldGhi, 0.5, 0.0}, {std::nextafter(oldGhi, 1.0), 0.5, 0.0}},
       {{std::nextafter(oldGhi, 1.0), 0.5, 0.0}},
       0.0,
       1e9},
      {"misses are no candidates", {{1.0, 3.0, 0.0}, {2.0, 0.0, 2.75}}, {}, 0.0, 1e9},
      {"equal distances are both kept",
       {{1.0, 0.5, 0.0}, {1.0, 0.0, 0.5}},
       {{1.0, 0.5, 0.0}, {1.0, 0.0, 0.5}},
       0.0,
       1e9},
      {"beyond the window of a nearer one found later",
       {{1.4, 0.5, 0.0}, {0.8, 0.5, 0.0}, {1.25, 0.0, 0.5}},
       {{0.8, 0.5, 0.0}, {1.25, 0.0, 0.5}},
       0.0,
       1e9},
      // s0 = 0.5, p0 = 0: t = R2 - 0.4^2 = 7.2139; p^2 6.76 is kept, 7.29 is not.
      {"off the interaction radius at the window's depth",
       {{0.5, 0.0, 0.0}, {0.9, 2.6, 0.0}, {0.9, 0.0, 2.7}},
       {{0.5, 0.0, 0.0}, {0.9, 2.6, 0.0}},
       0.0,
       1e9},
      {"exactly on the front and back surfaces is inside",
       {{0.75, 0.5, 0.0}, {1.0, 0.5, 0.0}, {1.25, 0.5, 0.0}},
       {{1.0, 0.5, 0.0}},
       101.0,
       101.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Sites(c.Sites);
    Particle p = Mover();
    EXPECT_EQ(Search(p, c.Front, c.Back), static_cast<int>(c.Kept.size()));
    EXPECT_EQ(CandidatePositions(), c.Kept);
  }
}

// Right after a collision step the particle stands at its collision point: the search
// starts there instead of beyond the minimum flight, and leaves out the sites of that
// step's partners (within the rounding of the frame offset), counting them as repeated.
// After a free flight, and for a particle that has not collided yet, it still starts
// beyond the minimum flight.
TEST_F(PartnerSearch, AfterACollisionTheSearchStartsAtTheParticleAndLeavesOutItsPartners) {
  const Vector close(0.05, 0.2, 0.0), hit(0.08, 0.0, 0.3), far(1.0, 0.5, 0.0);
  Sites({close, hit, far});
  const Vector offset(100.0, 0.0, 0.0);  // Mover's absolute minus cell position
  const struct {
    const char* Name;
    std::uint32_t Collisions, FreeFlights;
    bool HitBefore;
    std::vector<Vector> Kept;
    int Repeated;
  } cases[] = {
      {"not collided yet", 0, 0, false, {far}, 0},
      {"after a free flight", 3, 1, false, {far}, 0},
      {"after a collision", 3, 0, false, {close, hit}, 0},
      {"after a collision with the second site", 3, 0, true, {close}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    target.PreviousPartners.DeleteAll();
    if (c.HitBefore) target.PreviousPartners.Add(hit + offset + Vector(0.0, 1e-12, 0.0));
    Particle p = Mover();
    p.Collisions = c.Collisions;
    p.FreeFlights = c.FreeFlights;
    const int repeatedBefore = RepeatedPartners;
    EXPECT_EQ(Search(p), static_cast<int>(c.Kept.size()));
    EXPECT_EQ(CandidatePositions(), c.Kept);
    EXPECT_EQ(RepeatedPartners - repeatedBefore, c.Repeated);
  }
  target.PreviousPartners.DeleteAll();
}

TEST_F(PartnerSearch, NearestCandidateAndMissBookkeeping) {
  struct Case {
    const char* Name;
    std::vector<Vector> Sites;
    double Ghi, MinImpact2;
    Vector Scratch;
    int ScratchSpecies;
  } cases[] = {
      // Nothing ahead: Ghi = GhiLimit, 4096 and the start record (species 0 at 0).
      {"nothing ahead", {{-1.0, 0.5, 0.0}}, 0.1 + GeometryTolerance, 4096.0, {0, 0, 0}, 0},
      // Misses with p^2 = 9 at s = 4 and s = 1.25 (exact), and p^2 = 16 at s = 3: the
      // first of the two smallest decides.
      {"only misses",
       {{3.0, 4.0, 0.0}, {4.0, 3.0, 0.0}, {1.25, 0.0, 3.0}},
       4.0,
       9.0,
       {4.0, 3.0, 0.0},
       2},
      // Two candidates at s = 1: the first is the nearest; p^2 0.25 and 0.0625.
      {"equal distances: the first is the nearest",
       {{1.0, 0.5, 0.0}, {1.0, 0.0, 0.25}, {1.25, 0.0, 0.0}},
       0.5,
       0.0,
       {1.0, 0.5, 0.0},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Sites(c.Sites);
    Particle p = Mover();
    p.Ghi = 0.5;
    Search(p);
    EXPECT_EQ(p.Ghi, c.Ghi);
    EXPECT_EQ(minImpact2, c.MinImpact2);
    EXPECT_EQ(crystal.ScratchSite.Pos, c.Scratch);
    EXPECT_EQ(crystal.ScratchSite.Species, c.ScratchSpecies);
  }
}

TEST_F(PartnerSearch, CandidateRecordsAndNeighbourPoints) {
  Sites({{1.0, 0.5, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 3.25}});
  crystal.Sites.Begin->Data.Basis = 1;
  Particle p = Mover();
  p.Site.Pos = Vector(0.0, 0.0, 0.0);
  p.Abs = Vector(100.0, 20.0, 30.0);
  ASSERT_EQ(Search(p), 1);
  const Particle& c = target.Candidates.Begin->Data;
  EXPECT_EQ(c.Site.Species, 2);
  EXPECT_EQ(c.Site.Basis, 1);
  EXPECT_EQ(c.Org, Vector(1.0, 0.5, 0.0));
  EXPECT_EQ(c.Abs, Vector(0.0, 0.0, 0.0));
  EXPECT_EQ(c.Dir, Vector(1.0, 0.0, 0.0));
  EXPECT_EQ(c.Ghi, 0.1);
  EXPECT_EQ(c.Status, LATTICE_ATOM);
  EXPECT_EQ(c.Weight, 1.0);
  EXPECT_EQ(c.Energy, 0.0);
  // Within 3.0 A (the second exactly at it): neighbour points in absolute coordinates.
  std::vector<Vector> neighbours;
  for (auto* n = NeighbourPoints.Begin; n; n = n->Next) neighbours.push_back(n->Data);
  EXPECT_EQ(neighbours, (std::vector<Vector>{{101.0, 20.5, 30.0}, {100.0, 23.0, 30.0}}));
}

TEST_F(PartnerSearch, ConsumesFourDrawsAndThreeSignsPerSite) {
  // Amplitudes 0 (vibrations off) or not, near sites or far: always 4 and 3 per site.
  for (double amplitude : {0.0, 0.05}) {
    ThermalTable[ThermalQuantiles + 2] = amplitude;
    for (int k = 0; k < ThermalQuantiles; ++k) ThermalTable[k] = 1.0 + k * 1e-3;
    Sites(
        {{1.0, 0.5, 0.0}, {-3.0, 0.0, 0.0}, {50.0, 50.0, 50.0}, {2.0, 3.0, 0.0}, {0.3, 0.0, 0.0}});
    const int n = crystal.Sites.Count;
    Ranmar reference = rng;
    CRand signs = ThermalSigns;
    Particle p = Mover();
    Search(p);
    for (int k = 0; k < 4 * n; ++k) reference.Draw();
    EXPECT_EQ(rng, reference);
    for (int k = 0; k < 3 * n; ++k) signs.Next();
    EXPECT_EQ(signs, ThermalSigns);
  }
}

TEST_F(PartnerSearch, SpeciesThenThreeSignedDisplacementsPerSite) {
  // Draw order per site: u1 (species), u2, sign, u3, sign, u4, sign.
  for (int k = 0; k < ThermalQuantiles; ++k) ThermalTable[k] = 0.0002 * k;
  ThermalTable[ThermalQuantiles + 1] = 0.5;
  ThermalTable[ThermalQuantiles + 2] = 0.25;
  Place(crystal, {LatticeSite(1, 0, 1.0, 0.2, 0.0, 2, 0.25)});  // alloy: species 1 at 25 %
  int first = 0, draws = 400;
  for (int round = 0; round < draws; ++round) {
    Ranmar reference = rng;
    CRand signs = ThermalSigns;
    Particle p = Mover();
    ASSERT_EQ(Search(p), 1);
    const int species = reference.Draw() < 0.25 ? 1 : 2;
    const double amplitude = species == 1 ? 0.5 : 0.25;
    double d[3];
    for (double& component : d) {
      const double magnitude = ThermalTable[static_cast<int>(reference.Draw() * 2048)] * amplitude;
      component = signs.Next() >= 1073741823 ? magnitude : -magnitude;
    }
    const Particle& c = target.Candidates.Begin->Data;
    ASSERT_EQ(c.Site.Species, species);
    ASSERT_EQ(c.Site.Pos, Vector(1.0 + d[0], 0.2 + d[1], 0.0 + d[2]));
    EXPECT_EQ(c.Site.SpeciesA, 1);
    EXPECT_EQ(c.Site.SpeciesB, 2);
    first += species == 1;
  }
  EXPECT_NEAR(first / double(draws), 0.25, 0.06);

  // A one-species site always keeps its species.
  Sites({{1.0, 0.2, 0.0}}, 2);
  for (int round = 0; round < 50; ++round) {
    Particle p = Mover();
    ASSERT_EQ(Search(p), 1);
    ASSERT_EQ(target.Candidates.Begin->Data.Site.Species, 2);
  }
}

TEST_F(PartnerSearch, SearchFollowsTheTurnAndTheRestoreOfTheWorkingSites) {
  // 41 sites about the particle (two batches, an odd last one): the search of the
  // turned, then restored, working sites is the search of a crystal built with the
  // positions they have, for the same random numbers.
  for (int k = 0; k < ThermalQuantiles; ++k) ThermalTable[k] = 1e-4 * k;
  ThermalTable[ThermalQuantiles + 2] = 0.05;
  std::vector<Vector> positions;
  for (int n = 0; n < 41; ++n)
    positions.emplace_back(-2.0 + 0.15 * n, 1.2 * std::sin(n), 1.2 * std::cos(1.7 * n));
  Sites(positions);
  Matrix turn;
  RandomRotation(rng, turn);
  auto outcome = [&](Crystal& searched) {
    Particle p = Mover();
    target.Candidates.DeleteAll();
    searched.FindTargets(target, p, minImpact2, rng, 0.0, 1e9);
    EXPECT_GT(target.Candidates.Count, 0);
    EXPECT_GT(NeighbourPoints.Count, 0);
    std::vector<double> values{minImpact2, p.Ghi};
    for (auto* n = target.Candidates.Begin; n; n = n->Next) {
      const LatticeSite& site = n->Data.Site;
      values.insert(values.end(), {site.Pos.x, site.Pos.y, site.Pos.z, double(site.Species)});
    }
    for (auto* n = NeighbourPoints.Begin; n; n = n->Next)
      values.insert(values.end(), {n->Data.x, n->Data.y, n->Data.z});
    return values;
  };
  for (bool turned : {true, false}) {
    SCOPED_TRACE(turned ? "turned" : "restored");
    EXPECT_EQ(turned ? crystal.Rotate(turn) : crystal.Restore(), 41);
    Crystal built;
    built.GhiLimit = crystal.GhiLimit;
    std::vector<LatticeSite> sites;
    for (const Vector& q : positions) {
      const Vector r = turned ? turn.Apply(q) : q;
      sites.emplace_back(2, 0, r.x, r.y, r.z, 2, 1.0);
    }
    Place(built, sites);
    const Ranmar draws = rng;
    const CRand signs = ThermalSigns;
    const std::vector<double> working = outcome(crystal);
    rng = draws;
    ThermalSigns = signs;
    EXPECT_EQ(working, outcome(built));
    built.Sites.DeleteAll();
    built.Shells[0].DeleteAll();
  }
}

TEST(WorkingCrystal, RotationChangesOnlyTheWorkingSites) {
  JobHarness harness(BoronSilicon, {5, 14});
  Simulator& sim = harness.Sim();
  Crystal& working = sim.CurrentCrystal;
  const Crystal& built = sim.TargetLayers.Built.Begin->Data;
  EXPECT_EQ(working.Sites.Count, 87);
  ASSERT_EQ(working.Shells[0].Count, working.Sites.Count);
  auto positions = [](const List<LatticeSite>& sites) {
    std::vector<Vector> out;
    for (auto* n = sites.Begin; n; n = n->Next) out.push_back(n->Data.Pos);
    return out;
  };
  const std::vector<Vector> reference = positions(working.Shells[0]);
  Matrix turn;
  RandomRotation(sim.Rng, turn);
  EXPECT_EQ(working.Rotate(turn), 87);
  std::vector<Vector> turned = positions(working.Sites);
  for (size_t i = 0; i < turned.size(); ++i) ASSERT_EQ(turned[i], turn.Apply(reference[i]));
  EXPECT_EQ(positions(built.Sites), reference);  // the built crystal keeps its orientation
  EXPECT_EQ(working.Restore(), 87);
  EXPECT_EQ(positions(working.Sites), reference);
  const Matrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  working.Rotate(turn);
  working.Rotate(identity);
  EXPECT_EQ(positions(working.Sites), reference);
}
TEST(WorkingCrystal, TheNearestWorkingSiteIsTheOneTheSiteListFinds) {
  // On sites, half-way between two (a tie), nearer the second by less than single
  // precision tells (a tie that the first wins), off the sites, far out and so far out
  // that no distance lies below the starting minimum of 1e10; turned and not.
  JobHarness harness(BoronSilicon, {5, 14});
  Simulator& sim = harness.Sim();
  Crystal& working = sim.CurrentCrystal;
  Matrix turn;
  RandomRotation(sim.Rng, turn);
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "reference");
    if (turned) working.Rotate(turn);
    const Vector a = working.Sites.Begin->Data.Pos, b = working.Sites.Begin->Next->Data.Pos;
    const Vector points[] = {NullVector,
                             a,
                             b,
                             (a + b) * 0.5,
                             (a + b) * 0.5 + (b - a) * 1e-9,
                             {0.3, -1.1, 2.2},
                             {1.4, 1.4, -0.2},
                             {40.0, -3.0, 7.0},
                             {2e10, 0.0, 0.0}};
    for (const Vector& p : points) {
      const LatticeSite nearest = working.NearestWorkingSite(p);
      const LatticeSite listed = working.Sites.GetMin(SiteDistance, p);
      EXPECT_TRUE(SameSite(nearest, listed) && nearest.Basis == listed.Basis) << p.x << " " << p.y;
    }
  }
  working.Restore();
}
}  // namespace
