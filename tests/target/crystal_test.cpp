/*
 * Checks Crystal: its default and given parameters, how MakeIt1 lays out lattice sites and numbers
 * basis sites, and the limits that end a build. It also covers ToCartesian with the volume,
 * density and mean radius it derives, the CellVectors geometry, Gcd, SiteDistance, the XMol
 * picture, and the working copy that shares shells and table. Tests that build sites call Release
 * before the crystal leaves scope.
 */
#include "target/crystal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "config/atom.h"
#include "target/target_support.h"

namespace {
const Vector Silicon(5.431, 5.431, 5.431);
const Vector Right(90.0, 90.0, 90.0);

// Walks the list from Begin along Next, so the sites come out in the order they were added and can
// be indexed.
std::vector<LatticeSite> SitesOf(const List<LatticeSite>& list) {
  std::vector<LatticeSite> sites;
  for (auto* node = list.Begin; node; node = node->Next) sites.push_back(node->Data);
  return sites;
}

double Angle(const Vector& u, const Vector& v) {
  return std::acos(u.Dot(v) / (u.Length() * v.Length())) * 180.0 / M_PI;
}
}  // namespace

TEST(Crystal, ConstructorDefaults) {
  Crystal standard;
  EXPECT_EQ(standard.Lattice, Silicon);
  EXPECT_EQ(standard.BlockHalfSize, 0.5);
  EXPECT_EQ(standard.InteractionRadius, 2.7155);
  EXPECT_EQ(standard.GhiLimit, 0.1);
  EXPECT_EQ(standard.SimultaneousDistance, 0.5);
  EXPECT_EQ(standard.Radius2, 2.7155 * 2.7155);
  EXPECT_EQ(standard.Radius2Search, 2.7155 * 2.7155);
  EXPECT_EQ(standard.Counter, -1);
  EXPECT_EQ(standard.Sites.Count, 0);
  EXPECT_EQ(standard.ScratchSite.Species, 0);
  EXPECT_EQ(standard.ScratchSite.FractionA, 1.0);
  EXPECT_EQ(standard.ScratchSite.Pos, NullVector);
  // The arguments run half size, interaction radius, lattice, GhiLimit, SimultaneousDistance, as
  // the defaults above show, so Radius2 is 3.0² = 9.
  Crystal given(1.5, 3.0, Vector(4.0, 5.0, 6.0), 0.2, 0.7);
  EXPECT_EQ(given.Lattice, Vector(4.0, 5.0, 6.0));
  EXPECT_EQ(given.Radius2, 9.0);
}

TEST(Crystal, BlockSizeAndSitesPerLatticeType) {
  const struct {
    double half;
    int n;
  } sizes[] = {{0.5, 2}, {1.5, 3}, {2.5, 4}, {0.0, 1}};
  for (const auto& size : sizes) {
    Crystal crystal(size.half, 2.7155, NullVector, 0.1, 0.5);
    const int sites = crystal.MakeIt1(0.0, 0.0, 0.0, PRIMITIVE, 1, 1, 1.0);
    EXPECT_EQ(crystal.Extent[0], size.n);
    EXPECT_EQ(crystal.Extent[2], size.n);
    EXPECT_EQ(sites, 8 * size.n * size.n * size.n);
    Release(crystal);
  }
  // Sites per cell, indexed by lattice type 1..6; the face-centred type holds 4.
  const int perCell[] = {0, 1, 2, 2, 2, 2, 4};
  for (int type = PRIMITIVE; type <= FACE_CENTERED; ++type) {
    Crystal crystal(0.5, 2.7155, NullVector, 0.1, 0.5);
    EXPECT_EQ(crystal.MakeIt1(0.0, 0.0, 0.0, type, 1, 1, 1.0), 64 * perCell[type]);
    // MakeIt1 returns the running total, so a second basis position doubles it: 64 per centring
    // becomes 128.
    EXPECT_EQ(crystal.MakeIt1(0.25, 0.25, 0.25, type, 1, 1, 1.0), 128 * perCell[type]);
    Release(crystal);
  }
}

TEST(Crystal, MakeIt1FoldsThePositionAndEnumeratesCellsAndCentrings) {
  Crystal crystal(0.5, 2.7155, NullVector, 0.1, 0.5);
  crystal.MakeIt1(0.75, 0.25, 0.5, FACE_CENTERED, 258, 3, 0.25);
  // Sites run centring fastest, then cells along x, y and z. With 4 centrings and 4 cells per
  // axis, one cell along x is 4 sites, one row is 16, and one plane is 64.
  const std::vector<LatticeSite> sites = SitesOf(crystal.Sites);
  // Folded to (-0.25, 0.25, -0.5); cells from -2: z = -(-0.5 + k) = 0.5 - k.
  EXPECT_EQ(sites[0].Pos, Vector(-2.25, -1.75, 2.5));
  EXPECT_EQ(sites[1].Pos, Vector(-1.75, -1.25, 2.5));     // + (1/2, 1/2, 0)
  EXPECT_EQ(sites[2].Pos, Vector(-2.25, -1.25, 2.0));     // + (0, 1/2, 1/2)
  EXPECT_EQ(sites[3].Pos, Vector(-1.75, -1.75, 2.0));     // + (1/2, 0, 1/2)
  EXPECT_EQ(sites[4].Pos, Vector(-1.25, -1.75, 2.5));     // next cell along x
  EXPECT_EQ(sites[16].Pos, Vector(-2.25, -0.75, 2.5));    // next row along y
  EXPECT_EQ(sites[64].Pos, Vector(-2.25, -1.75, 1.5));    // next plane along z
  // Cell (1, 1, 1): x = 1 − 0.25 + 0.5, y = 1 + 0.25, z = −(−0.5 + 1 + 0.5) = −1.
  EXPECT_EQ(sites.back().Pos, Vector(1.25, 1.25, -1.0));  // last cell, + (1/2, 0, 1/2)
  for (const LatticeSite& site : sites) {
    EXPECT_EQ(site.Species, 2);  // the low byte of 258
    EXPECT_EQ(site.SpeciesA, 2);
    EXPECT_EQ(site.SpeciesB, 3);
    EXPECT_EQ(site.FractionA, 0.25);
    EXPECT_EQ(site.Basis, 0);
  }
  // Each call adds a basis site with the next number: the first call's sites carry 0, this one's
  // carry 1.
  crystal.MakeIt1(0.0, 0.0, 0.0, PRIMITIVE, 1, 1, 1.0);
  EXPECT_EQ(crystal.Sites.End->Data.Basis, 1);
  Release(crystal);
}

TEST(CrystalDeathTest, TheThirtySecondBasisSiteAndUnknownTypesEndTheBuild) {
  // Half size 0 keeps each call to 8 sites; the line written after 31 calls shows that the
  // thirty-second call is the one that exits.
  EXPECT_EXIT(
      {
        Crystal crystal(0.0, 2.7155, NullVector, 0.1, 0.5);
        for (int site = 1; site <= 31; ++site) crystal.MakeIt1(0.0, 0.0, 0.0, PRIMITIVE, 1, 1, 1.0);
        std::cerr << "31 passed\n";
        crystal.MakeIt1(0.0, 0.0, 0.0, PRIMITIVE, 1, 1, 1.0);
      },
      testing::ExitedWithCode(401 % 256),
      "31 passed\n# Error: Crystal::MakeIt1, Maximum number of lattice sites reached 31 30\n");
  for (int type : {0, 7, -1}) {
    Crystal crystal;
    EXPECT_EXIT(
        crystal.MakeIt1(0.0, 0.0, 0.0, type, 1, 1, 1.0), testing::ExitedWithCode(504 % 256),
        "# Error: Crystal::MakeIt1, lattice type " + std::to_string(type) + " is not within 1..6");
  }
}

TEST(Crystal, SiliconCellVolumeDensityAndMeanRadius) {
  // Two face-centred bases a quarter diagonal apart give 8 atoms per cell; half size 1.5 gives 6
  // cells per axis, so 216 × 8 = 1728 sites.
  Crystal crystal(1.5, 2.7155, NullVector, 0.1, 0.5);
  crystal.MakeIt1(0.0, 0.0, 0.0, FACE_CENTERED, 1, 1, 1.0);
  crystal.MakeIt1(0.25, 0.25, 0.25, FACE_CENTERED, 1, 1, 1.0);
  // A nonzero Counter shows that ToCartesian resets it to −1.
  crystal.Counter = 5;
  EXPECT_EQ(crystal.ToCartesian(5.431, 5.431, 5.431, 90.0, 90.0, 90.0), 1728);
  EXPECT_EQ(crystal.Counter, -1);
  // 5.431³ = 160.19 Å³; 8 atoms in it give 0.04994 per Å³, which is 4.994e22 per cm³.
  EXPECT_NEAR(crystal.CellVolume, 160.19, 0.005);
  EXPECT_NEAR(crystal.Density, 4.994e22, 0.0005e22);
  // Solving 8·(4/3)πr³ = 160.19 gives r = (3·160.19/(32π))^(1/3) ≈ 1.684.
  EXPECT_NEAR(std::sqrt(crystal.MeanRadius2), 1.684, 0.001);
  // 8 atoms of radius r fill the cell.
  EXPECT_NEAR(8 * 4.0 / 3.0 * M_PI * std::pow(crystal.MeanRadius2, 1.5), crystal.CellVolume, 1e-9);
  // Right angles give B = (0, b, 0) and C = (0, 0, c) exactly: the site of fraction
  // (0, 1, 0) lies at (0, b, 0), and (0, 0, 1) (stored as z = -1) at (0, 0, -c).
  int exact = 0;
  // The comparison is exact, so any rounding in the conversion of these two sites would fail the
  // count.
  for (const LatticeSite& site : SitesOf(crystal.Sites))
    exact += site.Pos == Vector(0.0, 5.431, 0.0) || site.Pos == Vector(0.0, 0.0, -5.431);
  EXPECT_EQ(exact, 2);
  Release(crystal);
}

TEST(Crystal, ObliqueCellVectorsHaveTheGivenLengthsAndAngles) {
  // Alpha is the angle between B and C, beta between A and C, and gamma between A and B.
  const CellGeometry g = CellVectors(3.0, 4.0, 5.0, 80.0, 70.0, 60.0);
  EXPECT_DOUBLE_EQ(g.A.Length(), 3.0);
  EXPECT_DOUBLE_EQ(g.B.Length(), 4.0);
  EXPECT_DOUBLE_EQ(g.C.Length(), 5.0);
  EXPECT_NEAR(Angle(g.B, g.C), 80.0, 1e-9);
  EXPECT_NEAR(Angle(g.A, g.C), 70.0, 1e-9);
  EXPECT_NEAR(Angle(g.A, g.B), 60.0, 1e-9);
  const Vector cross(g.B.y * g.C.z - g.B.z * g.C.y, g.B.z * g.C.x - g.B.x * g.C.z,
                     g.B.x * g.C.y - g.B.y * g.C.x);
  // A · (B × C) is the signed volume; here it matches the positive Volume.
  EXPECT_NEAR(g.A.Dot(cross), g.Volume, 1e-9);
  // A hexagonal cell: B leans back, C stays upright.
  const CellGeometry hexagonal = CellVectors(3.0, 3.0, 5.0, 90.0, 90.0, 120.0);
  EXPECT_EQ(hexagonal.C, Vector(0.0, 0.0, 5.0));
  EXPECT_NEAR(hexagonal.B.x, -1.5, 1e-12);
  // 3 · 3 · sin 120° · 5 = 45·√0.75; B.x = 3 cos 120° = −1.5, so A lies along x.
  EXPECT_NEAR(hexagonal.Volume, 45.0 * std::sqrt(0.75), 1e-9);
}

TEST(CrystalDeathTest, LatticesWithoutACellEndWithAMessage) {
  // For 120° three times, the volume factor 1 − cos²α − cos²β − cos²γ + 2 cosα cosβ cosγ is 1 −
  // 0.75 − 0.25 = 0, so the cell is flat. NaN is rejected as not positive.
  const struct {
    double a, b, c, alpha, beta, gamma;
    const char* message;
  } cases[] = {
      {0.0, 5.0, 5.0, 90, 90, 90, "lattice parameters must be positive"},
      {5.0, -1.0, 5.0, 90, 90, 90, "lattice parameters must be positive"},
      {5.0, 5.0, NAN, 90, 90, 90, "lattice parameters must be positive"},
      {5.0, 5.0, 5.0, 0, 90, 90, "strictly between 0 and 180"},
      {5.0, 5.0, 5.0, 90, 180, 90, "strictly between 0 and 180"},
      {5.0, 5.0, 5.0, 90, 90, -30, "strictly between 0 and 180"},
      {5.0, 5.0, 5.0, 120, 120, 120, "no positive volume"},
      {5.0, 5.0, 5.0, 100, 30, 30, "no positive volume"},
  };
  for (const auto& c : cases) {
    Crystal crystal;
    crystal.MakeIt1(0.0, 0.0, 0.0, PRIMITIVE, 1, 1, 1.0);
    EXPECT_EXIT(crystal.ToCartesian(c.a, c.b, c.c, c.alpha, c.beta, c.gamma),
                testing::ExitedWithCode(504 % 256),
                std::string("# Error: Crystal lattice, .*") + c.message);
    Release(crystal);
  }
}

TEST(Crystal, GcdAsTheTableNamesUseIt) {
  const struct {
    int a, b, gcd;
  } cases[] = {{12, 18, 6}, {8, 16, 8}, {5, 0, 5}, {0, 7, 7},
               {7, 7, 7},   {9, 4, 1},  {4, 6, 2}, {1, 1, 1}};
  // A zero argument yields the other one: Gcd(5, 0) = 5.
  for (const auto& c : cases) EXPECT_EQ(Gcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
}

TEST(Crystal, SiteDistanceIsTheDistanceToTheReference) {
  // Position (1, 2, 2) lies 3 from the origin and √(0 + 4 + 4) = √8 from (1, 0, 0).
  LatticeSite site(1, 0, 1.0, 2.0, 2.0, 1, 1.0);
  const Vector reference(1.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(SiteDistance(&site, &NullVector), 3.0);
  EXPECT_DOUBLE_EQ(SiteDistance(&site, &reference), std::sqrt(8.0));
}

TEST(Crystal, ThePictureListsEverySiteWithItsSymbol) {
  // Species numbers follow registration order, 1 for Si and 2 for B, and they name the two sites
  // below.
  SetSpecies({{"Si", 14, 28.0855}, {"B", 5, 10.81}});
  Crystal crystal;
  crystal.Sites.Add(LatticeSite(1, 0, 0.0, 1.35775, -1.35775, 1, 1.0));
  crystal.Sites.Add(LatticeSite(2, 1, 2.5, 0.0, 0.0, 2, 1.0));
  const std::string dir = FreshDirectory();
  EXPECT_EQ(crystal.ShowToXMol(dir + "Layer_01.xyz"), 2);
  // The XYZ layout is the site count, an empty comment line, then each symbol with its coordinates
  // to five decimals.
  EXPECT_EQ(ReadFile(dir + "Layer_01.xyz"),
            "2\n\nSi    0.00000    1.35775   -1.35775\nB    2.50000    0.00000    0.00000\n");
  EXPECT_EXIT(
      crystal.ShowToXMol(dir + "missing/Layer_01.xyz"), testing::ExitedWithCode(300 % 256),
      "# Error: Crystal::ShowToXMol, Can not open the file " + dir + "missing/Layer_01.xyz\n");
  std::filesystem::remove_all(dir);
  Release(crystal);
  // Clears the registered species so that later tests start without them.
  AtomSpeciesList.DeleteAll();
}

TEST(Crystal, AWorkingCopyOwnsItsSitesAndSharesShellsAndTable) {
  Crystal built;
  for (int n = 0; n < 3; ++n) built.Shells[0].Add(LatticeSite(1, 0, n, 0.0, 0.0, 1, 1.0));
  built.Reset(0.5, 2.0, NullVector, 0.1, 0.5);
  built.Density3D.Allocate(1.0, 1.0, 1.0, 2, 2, 2);
  Crystal working;
  working.MakeWorkingCopy(built);
  EXPECT_EQ(working.Radius2, 4.0);
  // The shells and the density table are the same memory, not copies.
  EXPECT_EQ(working.Shells[0].Begin, built.Shells[0].Begin);
  EXPECT_EQ(working.Density3D.Data, built.Density3D.Data);
  ASSERT_EQ(working.Sites.Count, 3);
  EXPECT_NE(working.Sites.Begin, built.Sites.Begin);
  // Rotating the working sites leaves the built crystal alone.
  for (auto* node = working.Sites.Begin; node; node = node->Next) node->Data.Pos = Vector(9, 9, 9);
  // The third site was made at (2, 0, 0) and keeps that position.
  EXPECT_EQ(SitesOf(built.Sites)[2].Pos, Vector(2.0, 0.0, 0.0));
  // A second copy (a layer change) replaces the rotation and frees the old sites.
  working.MakeWorkingCopy(built);
  EXPECT_EQ(SitesOf(working.Sites)[2].Pos, Vector(2.0, 0.0, 0.0));
  // Only the working sites are freed here; the shells and table it shares go with Release(built).
  working.Sites.DeleteAll();
  Release(built);
}
