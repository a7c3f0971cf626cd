/*
 * Checks the superposed 3D density that MakeIADS and SuperposeDensities build on a 112-point grid.
 * Two species have radial tables with known closed forms, so each grid value can be recomputed
 * from the site distances. The first test also checks the countdown and the saved table written to
 * stderr and EDTDIR. The second checks that the threaded sums are bit-identical. The last checks
 * that a species with no radial table stops on an assertion.
 */
#include "target/superposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "target/crystal.h"
#include "target/target_support.h"

namespace {
// Grid points per axis; GridPoint puts index 56 (N / 2) at the origin.
constexpr int N = 112;

// Zero at r = 0, so a site lying exactly on a grid point adds nothing there.
double Rho1(double r) { return r > 0 ? std::exp(-r) : 0.0; }
double Rho2(double r) { return r > 0 ? 2.0 * std::exp(-r / 2) : 0.0; }

// Radial tables whose lookups are exactly exp(-r) (species 1) and 2 exp(-r / 2)
// (species 2) at every radius.
std::unique_ptr<EDT1D[]> Tables(const ScopedTableDirectory& dir) {
  // Indexed by species number: slot 0 is unused and only slots 1 and 2 get a table, so species 3
  // stays without one.
  auto radial = std::make_unique<EDT1D[]>(11);
  dir.WriteExponentialRadialFile(1);
  std::ostringstream pairs;
  pairs.precision(17);
  // 17 significant digits let each written value read back as the same double Rho2 returns.
  for (int r = 1; r <= 16; ++r) pairs << r << " " << Rho2(r) << "\n";
  dir.Write("N02.den", pairs.str());
  testing::internal::CaptureStderr();
  radial[1].ReadTable("N01.den", 1);
  radial[2].ReadTable("N02.den", 1);
  testing::internal::GetCapturedStderr();
  return radial;
}

// Grid index i maps to (i - 56) * Lx / N; for i = 0 and Lx = 2.0 that is -56 * 2 / 112 = -1.0.
Vector GridPoint(const Crystal& crystal, int i, int j, int k) {
  return {(i - 56) * crystal.Lattice.x / N, (j - 56) * crystal.Lattice.y / N,
          (k - 56) * crystal.Lattice.z / N};
}
}  // namespace

TEST(Superposition, SumsTheRadialDensitiesOfTheWorkingSites) {
  ScopedTableDirectory dir;
  auto radial = Tables(dir);
  Crystal crystal(0.5, 1.0, Vector(2.0, 2.5, 3.0), 0.1, 0.5);
  // The third site mixes the two species: the expected sum below weights species 1 by the fraction
  // 0.25 and species 2 by the remaining 0.75.
  const LatticeSite sites[] = {LatticeSite(1, 0, 0.0, 0.0, 0.0, 1, 1.0),
                               LatticeSite(2, 0, 1.0, 0.5, -0.5, 2, 1.0),
                               LatticeSite(1, 1, -0.7, 0.2, 1.1, 2, 0.25)};
  for (const LatticeSite& site : sites) crystal.Sites.Add(site);
  testing::internal::CaptureStderr();
  crystal.MakeIADS("T", radial.get());
  const std::string said = testing::internal::GetCapturedStderr();

  const EDT& table = crystal.Density3D;
  EXPECT_EQ(table.Nx, N);
  EXPECT_EQ(table.Lx, 2.0);
  EXPECT_EQ(table.Ly, 2.5);
  EXPECT_EQ(table.Lz, 3.0);
  const int points[][3] = {{56, 56, 56}, {0, 0, 0}, {111, 3, 70}, {60, 40, 100}, {84, 78, 37}};
  for (const auto& p : points) {
    const Vector r = GridPoint(crystal, p[0], p[1], p[2]);
    const double expected = Rho1((r - sites[0].Pos).Length()) + Rho2((r - sites[1].Pos).Length()) +
                            0.25 * Rho1((r - sites[2].Pos).Length()) +
                            0.75 * Rho2((r - sites[2].Pos).Length());
    // Flat index i * StrideI + j * StrideJ + k, with a relative tolerance of 1e-12.
    EXPECT_NEAR(table.Data[p[0] * table.StrideI + p[1] * table.StrideJ + p[2]], expected,
                1e-12 * expected)
        << p[0] << " " << p[1] << " " << p[2];
  }
  // Point (56, 56, 56) is the origin, where the first site adds nothing (r = 0).
  EXPECT_EQ(GridPoint(crystal, 56, 56, 56), NullVector);
  EXPECT_EQ(GridPoint(crystal, 0, 0, 0), Vector(-1.0, -1.25, -1.5));
  // An absolute tolerance is used here because the first site sits at this point and contributes
  // Rho1(0) = 0.
  EXPECT_NEAR(table.Data[56 * table.StrideI + 56 * table.StrideJ + 56],
              Rho2(sites[1].Pos.Length()) + 0.25 * Rho1(sites[2].Pos.Length()) +
                  0.75 * Rho2(sites[2].Pos.Length()),
              1e-12);

  // The countdown overwrites itself, then the time and the saved table follow.
  std::string countdown;
  // Each count from 112 down to 1 is an 8-wide field followed by nine backspaces.
  for (int left = N; left >= 1; --left) {
    char field[16];
    std::snprintf(field, sizeof(field), "%8d", left);
    countdown += std::string(field) + "\b\b\b\b\b\b\b\b\b";
  }
  // This is an ASSERT so that the substr below never runs on output shorter than the countdown.
  ASSERT_EQ(said.substr(0, countdown.size()), countdown);
  const std::string rest = said.substr(countdown.size());
  // rfind with position 0 is a prefix test: the rest must start with "# ".
  EXPECT_EQ(rest.rfind("# ", 0), 0u);
  EXPECT_NE(rest.find(" seconds\n# Binary 3D density table written (" + dir.Path() + "T.lit)\n"),
            std::string::npos);
  EDT saved;
  testing::internal::CaptureStderr();
  // The table named "T" is read back from the EDTDIR directory; 0 means it was read.
  ASSERT_EQ(saved.ReadTable3D("T", 1), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(saved.Data.get(), table.Data.get(), table.Bytes), 0);
  Release(crystal);
}

// Every grid point sums its sites in the same order whichever thread computes it.
TEST(Superposition, ThreadedIsBitIdenticalToSingleThreaded) {
  ScopedTableDirectory dir;
  auto radial = Tables(dir);
  Crystal crystal(0.5, 1.0, Vector(2.0, 2.5, 3.0), 0.1, 0.5);
  // Six sites whose species alternate 1, 2 with the opposite species as second; n = 0 and 3 get
  // fraction 0.25 and the rest 1.0.
  for (int n = 0; n < 6; ++n)
    crystal.Sites.Add(LatticeSite(1 + n % 2, n % 3 == 0, 0.3 * n - 0.8, 0.2 * n, 1.0 - 0.35 * n,
                                  2 - n % 2, n % 3 == 0 ? 0.25 : 1.0));
  EDT tables[3];
  const unsigned threads[] = {1, 3, 16};
  testing::internal::CaptureStderr();
  for (int n = 0; n < 3; ++n) {
    // Each thread count gets a freshly allocated table of the same size before superposing.
    crystal.Density3D.Allocate(2.0, 2.5, 3.0, N, N, N);
    SuperposeDensities(crystal, radial.get(), threads[n]);
    tables[n] = crystal.Density3D;
  }
  testing::internal::GetCapturedStderr();
  // Compared byte for byte, so any change in summation order across threads would fail.
  for (int n = 1; n < 3; ++n)
    EXPECT_EQ(std::memcmp(tables[n].Data.get(), tables[0].Data.get(), tables[0].Bytes), 0)
        << threads[n] << " threads";
  Release(crystal);
}

TEST(SuperpositionDeathTest, ASpeciesWithoutItsRadialTableIsABrokenInvariant) {
  ScopedTableDirectory dir;
  auto radial = Tables(dir);
  Crystal crystal;
  // Species 3 has no radial table in the array Tables returns.
  crystal.Sites.Add(LatticeSite(3, 0, 0.0, 0.0, 0.0, 3, 1.0));
  EXPECT_DEATH(crystal.MakeIADS("T", radial.get()), "Assertion failed: .*Last >= 3");
  Release(crystal);
}
