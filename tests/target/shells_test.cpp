// Neighbour shells as the layer builder makes them (master, no density table).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "config/atom.h"
#include "target/layers.h"
#include "target/target_support.h"

namespace {
const double A = 5.431;

struct Built {
  LayerStack stack;
  List<Layer> layers;

  Built(std::initializer_list<Layer> input, double blockHalfSize = 1.5, double radius = 2.7155) {
    SetSpecies({{"Si", 14, 28.0855}});
    for (const Layer& layer : input) layers.Add(layer);
    stack.BlockHalfSize = blockHalfSize;
    stack.InteractionRadius = radius;
    stack.GhiLimit = 0.1 + 1.0862e-05;
    stack.SimultaneousDistance = 0.5;
    stack.MakeLayers(layers, 0, 0);
  }
  ~Built() {
    Release(stack);
    Release(layers);
    AtomSpeciesList.DeleteAll();
  }
  Crystal& First() { return stack.Built.Begin->Data; }
};

std::vector<LatticeSite> SitesOf(const List<LatticeSite>& list) {
  std::vector<LatticeSite> sites;
  for (auto* node = list.Begin; node; node = node->Next) sites.push_back(node->Data);
  return sites;
}

void ExpectSamePositions(const List<LatticeSite>& a, const List<LatticeSite>& b) {
  const std::vector<LatticeSite> x = SitesOf(a), y = SitesOf(b);
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    EXPECT_NEAR(x[n].Pos.x, y[n].Pos.x, 1e-9) << n;
    EXPECT_NEAR(x[n].Pos.y, y[n].Pos.y, 1e-9) << n;
    EXPECT_NEAR(x[n].Pos.z, y[n].Pos.z, 1e-9) << n;
  }
}

Layer PrimitiveCubic(double a, Vector first) {
  return MakeLayer(Vector(a, a, a), Vector(90, 90, 90),
                   {Site(first.x, first.y, first.z, PRIMITIVE, 1)});
}
}  // namespace

TEST(NeighbourShells, DefaultSiliconShellZeroHolds87SitesInDistanceOrder) {
  Built built({});
  ASSERT_EQ(built.layers.Count, 1);
  const Layer& layer = built.layers.Begin->Data;
  EXPECT_EQ(layer.Sites.Count, 2);
  EXPECT_EQ(layer.Sites.End->Data.Pos, Vector(0.25, 0.25, 0.25));
  EXPECT_EQ(layer.Sites.End->Data.Type, FACE_CENTERED);
  Crystal& crystal = built.First();
  EXPECT_EQ(crystal.Counter, -1);
  const std::vector<LatticeSite> shell = SitesOf(crystal.Shells[0]);
  ASSERT_EQ(shell.size(), 87u);
  // The working sites are a copy of shell 0, in its order.
  ExpectSamePositions(crystal.Sites, crystal.Shells[0]);
  EXPECT_NE(crystal.Sites.Begin, crystal.Shells[0].Begin);
  // The basis site itself, then its four neighbours in the order the block lists them.
  const double q = A / 4;
  const Vector first[5] = {{0, 0, 0}, {q, -q, q}, {-q, q, q}, {-q, -q, -q}, {q, q, -q}};
  for (int n = 0; n < 5; ++n) {
    EXPECT_NEAR((shell[n].Pos - first[n]).Length(), 0.0, 1e-12) << n;
    EXPECT_EQ(shell[n].Basis, n == 0 ? 0 : 1);
  }
  // The diamond neighbour distances a sqrt(m) / 4 with their multiplicities.
  std::map<int, int> counts;
  for (std::size_t n = 0; n < shell.size(); ++n) {
    const double d = shell[n].Pos.Length();
    if (n > 0) {
      EXPECT_LE(shell[n - 1].Pos.Length(), d);
    }
    const double m = std::pow(d / q, 2);
    EXPECT_NEAR(m, std::round(m), 1e-9);
    counts[static_cast<int>(std::round(m))] += 1;
  }
  const std::map<int, int> diamond = {{0, 1},  {3, 4},   {8, 12},  {11, 12},
                                      {16, 6}, {19, 12}, {24, 24}, {27, 16}};
  EXPECT_EQ(counts, diamond);
  EXPECT_EQ(built.stack.FrontSurface, 0.0);
  EXPECT_EQ(built.stack.BackSurface, 1e9);
  EXPECT_EQ(crystal.Density3D.Data, nullptr);  // the master reads no table
}

TEST(NeighbourShells, TheRadiusIsTheHalfDiagonalOfTheLargestEdgePlusTheInteractionRadius) {
  // Sites of a 4 x 4 x 6 lattice: 23 lie within 8.0 A of a site, 8 more at 8.246 A.
  // The radius 6 x 0.866 + r crosses 8.246 A between r = 3.04 and r = 3.06.
  for (const auto& [radius, sites] : {std::pair{3.04, 23}, std::pair{3.06, 31}}) {
    Built built({MakeLayer(Vector(4, 4, 6), Vector(90, 90, 90), {Site(0, 0, 0, PRIMITIVE, 1)})},
                1.5, radius);
    EXPECT_EQ(built.First().Shells[0].Count, sites) << radius;
  }
}

TEST(NeighbourShells, TheBlockCoversTheShellOfAFirstBasisSiteAwayFromTheOrigin) {
  Built origin({PrimitiveCubic(3.0, {0, 0, 0})}, 0.5);
  Built away({PrimitiveCubic(3.0, {0.75, 0.75, 0.75})}, 0.5);
  EXPECT_EQ(origin.First().Shells[0].Count, 27);  // 1 + 6 + 12 + 8 within 5.31 A
  ExpectSamePositions(away.First().Shells[0], origin.First().Shells[0]);
}

TEST(NeighbourShells, TheBlockCoversALargerInteractionRadius) {
  // With the run's size parameter the block spans the cells -3..2, which leaves out
  // the sites 6 A ahead that a radius of 1.73 + 4.9 A reaches in a 2 A lattice; the
  // block grows until it gives what an ample block gives.
  Built grown({PrimitiveCubic(2.0, {0, 0, 0})}, 1.5, 4.9);
  Built ample({PrimitiveCubic(2.0, {0, 0, 0})}, 5.5, 4.9);
  EXPECT_EQ(grown.First().Shells[0].Count, 147);  // lattice points within 6.63 A
  ExpectSamePositions(grown.First().Shells[0], ample.First().Shells[0]);
  ExpectSamePositions(grown.First().Sites, ample.First().Sites);
  EXPECT_EQ(grown.First().Density, ample.First().Density);
}

TEST(NeighbourShells, EveryBasisSiteGetsAShellAroundItself) {
  Built built({});
  const std::vector<LatticeSite> second = SitesOf(built.First().Shells[1]);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].Pos, Vector(0, 0, 0));  // the site (1/4, 1/4, 1/4) itself
  EXPECT_EQ(second[0].Basis, 1);
  EXPECT_EQ(built.First().Shells[2].Count, 0);
}

TEST(NeighbourShells, TheBlockCoversTheShellOfEveryBasisSite) {
  // Two simple cubic sublattices, the second at (0.9, 0.9, 0.9): the block that holds the
  // shell of the first site (cells -2..1) leaves out sites of the second one's shell,
  // which reaches 2.67 cells out; the block grows until every shell is what an ample
  // block gives, and shell 0 stays as it was.
  auto layer = [] {
    return MakeLayer(Vector(3, 3, 3), Vector(90, 90, 90),
                     {Site(0, 0, 0, PRIMITIVE, 1), Site(0.9, 0.9, 0.9, PRIMITIVE, 1)});
  };
  Built grown({layer()}, 0.5);
  Built ample({layer()}, 5.5);
  for (int shell : {0, 1}) {
    SCOPED_TRACE(shell);
    ASSERT_GT(grown.First().Shells[shell].Count, 0);
    EXPECT_EQ(SitesOf(grown.First().Shells[shell])[0].Basis, shell);  // the site itself
    ExpectSamePositions(grown.First().Shells[shell], ample.First().Shells[shell]);
  }
}

TEST(NeighbourShellsDeathTest, AThirtyFirstBasisSiteEndsTheBuild) {
  Layer layer = MakeLayer(Vector(5, 5, 5), Vector(90, 90, 90), {});
  for (int n = 0; n < 31; ++n) layer.Sites.Add(Site(0.01 * n, 0, 0, PRIMITIVE, 1));
  EXPECT_EXIT(Built({layer}, 0.5), testing::ExitedWithCode(401 % 256),
              "# Error: Crystal::MakeNeighbors, Maximum number of lattice sites reached\n");
  layer.Sites.DeleteAll();
}

TEST(NeighbourShells, ShellZeroOfAnObliqueCellIsCentredOnItsFirstBasisSite) {
  // A hexagonal cell (90, 90, 120) whose first site lies at (1/3, 2/3, 0): the shell
  // holds the site itself at the centre and every lattice point within its radius,
  // the same neighbourhood as a first site at the origin.
  const double a = 3.0, c = 5.0, radius = 2.7155;
  auto hexagonal = [&](Vector first) {
    return MakeLayer(Vector(a, a, c), Vector(90, 90, 120),
                     {Site(first.x, first.y, first.z, PRIMITIVE, 1)});
  };
  Built away({hexagonal({1.0 / 3.0, 2.0 / 3.0, 0.0})}, 0.5, radius);
  Built origin({hexagonal({0, 0, 0})}, 0.5, radius);
  const std::vector<LatticeSite> shell = SitesOf(away.First().Shells[0]);
  ASSERT_FALSE(shell.empty());
  EXPECT_LT(shell[0].Pos.Length(), 1e-9);
  // Lattice points n1 A + n2 B + n3 C within the shell radius, counted directly.
  const Vector A(a, 0, 0), B(-0.5 * a, a * std::sqrt(3.0) / 2, 0), C(0, 0, c);
  const double R = c * 0.8660254037844386 + radius;
  int inside = 0;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j)
      for (int k = -10; k <= 10; ++k) inside += (A * i + B * j + C * k).Length() < R;
  EXPECT_EQ(static_cast<int>(shell.size()), inside);
  // The same neighbourhood (equal distances may come in another order: they differ in
  // the last bits).
  const std::vector<LatticeSite> reference = SitesOf(origin.First().Shells[0]);
  ASSERT_EQ(shell.size(), reference.size());
  for (const LatticeSite& site : shell) {
    int matches = 0;
    for (const LatticeSite& other : reference) matches += (site.Pos - other.Pos).Length() < 1e-9;
    EXPECT_EQ(matches, 1);
  }
}
