/*
 * Tests the local inelastic loss of Inel. FFF(r, Z1, Z2) builds or reads one 1000-point table per
 * unordered pair of atomic numbers, kept in the directory named by TABLES3DDIR. Each table has a
 * checksum file and a lock file, and FFF interpolates in the table or computes F directly past its
 * end. PathLoss sums F and a velocity weight over six incoming and six outgoing sub-steps.
 * StepLoss adds that sum for every atom partner to the uniform-density loss. InelTest gives each
 * test a fresh cache and directory, and PathLossTest writes its own tables into the process-wide
 * LocalStopping and removes them in TearDown.
 */
#include "physics/inel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/atom.h"
#include "config/parameters.h"
#include "core/terminal.h"
#include "physics/energy_loss.h"
#include "physics/stopping_cache.h"
#include "physics/stopping_models.h"
#include "physics/stopping_support.h"
#include "physics/stopping_table.h"
#include "target/edt3d.h"
#include "target/layers.h"

namespace {
// Atomic numbers of the projectile and the target, and the boron mass in amu used for every
// velocity weight below.
constexpr double Boron = 5, Silicon = 14, BoronMass = 10.811;
// Every expected PathLoss value below is multiplied by this factor exactly once, after the sum of
// F times weight times sub-step length.
constexpr double ToEV = 1e-10 * 6.2415063630940283e+18;

// The velocity weight g(v) of the local loss, v from the energy (eV) and mass (amu).
double Weight(double E, double M) {
  // The velocity comes from E and M through VelocitySquaredPerEV, so E = 0 gives v = 0.
  const double v = std::sqrt(E * VelocitySquaredPerEV / M);
  // Without this early return, 0.7 / vms would divide by zero for an atom at rest.
  if (v == 0) return 0;
  const double vms = 2187690 * v;
  const double w = std::exp(-v * v * 2.0408163265306127);
  // At small v, w tends to 1 and the blend factor 2w / (w² + 1) tends to 1, so g ≈ vms. At large
  // v, w tends to 0 and g ≈ 0.7 / vms. At v = 1, w ≈ 0.13 and the factor is about 0.26.
  return 0.7 / vms + (vms - 0.7 / vms) * 2 * w / (w * w + 1);
}

// The tolerance scales with |expected|, so an expected value of 0 demands exact equality.
void ExpectRelative(double actual, double expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << "expected " << expected;
}

// A fresh cache in a private table directory.
class InelTest : public testing::Test {
 protected:
  // Captures stderr around the call, because FFF reports "Generating" or "Reading" only when it
  // first loads a pair's table.
  double First(double r, double Z1, double Z2, std::string& output) {
    testing::internal::CaptureStderr();
    const double value = Cache->FFF(r, Z1, Z2);
    output = testing::internal::GetCapturedStderr();
    return value;
  }
  // Same as First, with the messages discarded.
  double Quiet(double r, double Z1, double Z2) {
    std::string output;
    return First(r, Z1, Z2, output);
  }

  // Declared before Cache, so the cache is destroyed while its directory still exists.
  ScopedTableDirectory Directory;
  // A new Inel for each test, so no table survives from an earlier test.
  std::unique_ptr<Inel> Cache = std::make_unique<Inel>();
};

// Boron on silicon with tables of our own choosing in the process's cache.
class PathLossTest : public testing::Test {
 protected:
  // LocalStopping is shared by the whole process, so the installed table must not leak into later
  // tests.
  void TearDown() override { LocalStopping.Table[14][5].reset(); }

  // F(r) = the table's value n at 0.015 n, interpolated.
  void Install(double (*value)(int n)) {
    // The slot is indexed larger atomic number first, the order FFF itself uses (see the test of
    // both orders).
    auto& table = LocalStopping.Table[14][5];
    table.reset(new double[Inel::Points]);
    for (int n = 0; n < Inel::Points; ++n) table[n] = value(n);
  }
  // Places the ion at the origin, moving along +x, as boron on silicon, so tests vary only
  // energies, length and partner geometry.
  static double Loss(double E0, double E1, double L, const Vector& P0, const Vector& P1,
                     const Vector& K, const Vector& Q) {
    return Inel::PathLoss(Boron, BoronMass, {0, 0, 0}, {1, 0, 0}, E0, E1, L, Silicon, P0, P1, K, Q);
  }
};
}  // namespace

TEST_F(InelTest, CacheNamePutsTheSmallerAtomicNumberFirst) {
  // The smaller number comes first, as two digits, whichever order is asked.
  EXPECT_EQ(Inel::CacheName(5, 14), Directory.Prefix + "InelLocal_05_14.dat");
  setenv("TABLES3DDIR", "/data/t", 1);  // names the directory, with or without its "/"
  EXPECT_EQ(Inel::CacheName(1, 33), "/data/t/InelLocal_01_33.dat");
}

TEST_F(InelTest, BothOrdersOfAPairShareOneTableAndOneFile) {
  std::string output;
  // The message lists the pair larger number first, followed by the point count 1000.
  const double forward = First(0.7, Boron, Silicon, output);
  EXPECT_EQ(output,
            std::string("# Generating     local inelastic stopping table, Z1 = 14, Z2 = 5 : 1000") +
                Terminal::Correct.Word + "\n");
  // The reversed pair finds the table already loaded and prints nothing.
  const double backward = First(0.7, Silicon, Boron, output);
  EXPECT_EQ(output, "");
  EXPECT_EQ(forward, backward);
  // Only the [larger][smaller] slot is filled, so both orders read the same memory.
  EXPECT_NE(Cache->Table[14][5], nullptr);
  EXPECT_EQ(Cache->Table[5][14], nullptr);
  // 8000 bytes are 1000 raw doubles of 8 bytes each.
  EXPECT_EQ(FileSize(Directory.Prefix + "InelLocal_05_14.dat"), 8000u);
  EXPECT_EQ(Entries(Directory.Path),
            (std::vector<std::string>{"InelLocal_05_14.dat", "InelLocal_05_14.dat.lock",
                                      "InelLocal_05_14.dat.sum"}));
}

// Node n is built from F at 0.001 + 0.015 n, yet FFF reads node n back at 0.015 n. A lookup
// exactly on a grid point therefore returns the saved node unchanged.
TEST_F(InelTest, ANodeHoldsTheValueComputed0001FurtherOnAndTheLastIsComputedDirectly) {
  Quiet(1.0, Boron, Silicon);
  // The raw file contents serve as the reference, independent of any lookup.
  const std::vector<double> saved = ReadDoubles(Inel::CacheName(5, 14));
  ASSERT_EQ(saved.size(), 1000u);
  for (int n : {0, 1, 500, 998}) ExpectRelative(Cache->FFF(0.015 * n, Boron, Silicon), saved[n]);
  // Value 999 was computed at 0.001 + 0.015 x 999 (repeated addition); there the lookup
  // has left the table and computes F itself, giving the same number.
  double p = 0.001;
  // Repeated addition reproduces the rounding of the builder's position; 0.001 + 0.015 × 999 could
  // differ in the last bit and break the exact comparison.
  for (int n = 0; n < 999; ++n) p += 0.015;
  EXPECT_EQ(Cache->FFF(p, Boron, Silicon), saved[999]);
}

// Past the last node (0.015 × 999 = 14.985) FFF computes F directly, so these radii check the
// direct formula for equal and unequal numbers.
TEST_F(InelTest, BeyondTheTableFIsComputedAtHandCheckedValues) {
  const struct {
    double r, Z1, Z2, F;
  } cases[] = {
      {15.0, 1, 1, 3.932543738337999e-21},     // equal numbers: tA = tB = 16.008
      {20.0, 14, 14, 2.9592389680000002e-22},  // tA = tB >= 30: both integrals 1e-10
      {15.0, 5, 14, 6.982318608076052e-22},    // tA >= 30, tB = 25.03
      {16.0, 14, 5, 3.7116962119983356e-22},
  };
  for (const auto& c : cases) ExpectRelative(Quiet(c.r, c.Z1, c.Z2), c.F, 1e-11);
}

TEST_F(InelTest, TheDirectValueUsesThePairAskedForNotTheLastBuilt) {
  Quiet(1.0, 1, 1);
  Quiet(1.0, Boron, Silicon);  // built last
  // The direct value depends on the arguments of this call, not on whichever pair's table was
  // loaded most recently.
  ExpectRelative(Cache->FFF(15.0, 1, 1), 3.932543738337999e-21, 1e-11);
  ExpectRelative(Cache->FFF(15.0, Boron, Silicon), 6.982318608076052e-22, 1e-11);
}

TEST_F(InelTest, ACacheOfTheRightSizeIsReadAndInterpolated) {
  const std::string name = Inel::CacheName(5, 14);
  const double unit = 1e-12;  // F stays far below 1e-6
  std::vector<double> ramp(1000);
  // A linear ramp makes interpolated values predictable: a position fraction f through interval n
  // gives (n + f) units.
  for (int n = 0; n < 1000; ++n) ramp[n] = n * unit;
  // The ramp is written together with the sum for the pair's source, so FFF accepts the file and
  // reads it instead of generating a table.
  WriteCache(name, ramp, Inel::CacheSource(5, 14));
  std::string output;
  // 0.1575 is halfway through interval 10, giving 10.5 units. The reversed pair loads the same
  // file.
  ExpectRelative(First(0.015 * 10 + 0.0075, Silicon, Boron, output), 10.5 * unit);
  EXPECT_EQ(output, "# Reading " + name + Terminal::Correct.Word + "\n");
  for (int n : {0, 1, 400, 998}) {
    EXPECT_NEAR(Cache->FFF(0.015 * n, Boron, Silicon), n * unit, 1e-9 * unit);
    // 0.012 is 0.8 of a 0.015 step, so the result is n + 0.8 units.
    EXPECT_NEAR(Cache->FFF(0.015 * n + 0.012, Boron, Silicon), (n + 0.8) * unit, 1e-9 * unit);
  }
}

TEST_F(InelTest, ADamagedCacheIsWarnedAboutComputedAgainAndReplaced) {
  const std::string name = Inel::CacheName(5, 14);
  Quiet(1.0, Boron, Silicon);
  const std::vector<double> good = ReadDoubles(name);
  const std::string sum = ReadFile(name + ".sum");
  // Each damaged variant pairs a corrupted table or sum with the reason FFF should print for it.
  for (const DamagedCache& damaged : DamagedCaches(good, sum)) {
    WriteFile(name, damaged.table);
    WriteFile(name + ".sum", damaged.sum);
    // A new cache has nothing loaded, so it must open the damaged file.
    Inel cache;
    testing::internal::CaptureStderr();
    const double value = cache.FFF(1.0, Boron, Silicon);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("# Warning: Inel::FFF, " + name + " is not a valid table ("),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(damaged.reason), std::string::npos) << damaged.reason << ": " << output;
    EXPECT_NE(output.find("# Generating     local inelastic stopping table"), std::string::npos);
    // The fixture's cache still holds the good table, so the regenerated value must match it
    // exactly.
    EXPECT_EQ(value, Cache->FFF(1.0, Boron, Silicon));
    // Regeneration rewrites the file byte for byte as it was before the damage.
    EXPECT_TRUE(ReadDoubles(name) == good) << damaged.reason;
    EXPECT_EQ(ReadFile(name + ".sum"), sum);
  }
}

TEST_F(InelTest, AnUnwritableDirectoryEndsWith301NamingPathAndReason) {
  // A regular file, so that "plain/" names a path through something that is not a directory.
  WriteFile(Directory.Prefix + "plain", "");
  for (const auto& [prefix, reason] :
       {std::pair<std::string, std::string>{Directory.Prefix + "missing/",
                                            "No such file or directory"},
        {Directory.Prefix + "plain/", "Not a directory"}}) {
    setenv("TABLES3DDIR", prefix.c_str(), 1);
    // An exit status keeps only its low 8 bits, so 301 is seen as 45.
    EXPECT_EXIT(
        Cache->FFF(1.0, Boron, Silicon), testing::ExitedWithCode(301 % 256),
        "# Error: cannot write the table " + prefix + "InelLocal_05_14.dat: " + reason + "\n");
  }
}

// Atomic numbers 0 and 100 both fall outside the table and abort before any file is touched.
TEST_F(InelTest, AtomicNumbersOutsideTheTableAreRefused) {
  EXPECT_DEATH(Cache->FFF(1.0, 100, 5), "Assertion failed");
  EXPECT_DEATH(Cache->FFF(1.0, 5, 0), "Assertion failed");
}

// Both a zero and a negative length give exactly 0, with no sub-step evaluated.
TEST_F(PathLossTest, NoLengthGivesNoLoss) {
  Install([](int) { return 1.0; });
  for (double L : {0.0, -2.0})
    EXPECT_EQ(Loss(1000, 900, L, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}), 0.0);
}

// With F = 1, the result is h times the sum of the weights. Incoming sub-step n uses E0 + (E1 −
// E0) n / 6, so for E1 = 0 the last one is at 1000 / 6 eV, never at rest. Rising energies (200 to
// 5000) follow the same rule.
TEST_F(PathLossTest, IncomingVelocityFollowsTheEnergyOutgoingKeepsThatOfE0) {
  Install([](int) { return 1.0; });  // F = 1 everywhere
  const double L = 3.0, h = L / 6;
  const struct { double E0, E1; } cases[] = {{1000, 1000}, {1000, 400}, {1000, 0}, {200, 5000}};
  for (const auto& c : cases) {
    // All six outgoing sub-steps use the weight at E0, whatever E1 is.
    double expected = 6 * Weight(c.E0, BoronMass);  // outgoing
    for (int n = 0; n < 6; ++n) expected += Weight(c.E0 + (c.E1 - c.E0) * n / 6, BoronMass);
    ExpectRelative(Loss(c.E0, c.E1, L, {0, 1, 0}, {0, 1.5, 0}, {0, 1, 0}, {1, 0, 0}),
                   expected * h * ToEV);
  }
}

// An atom with 24801.66 eV per amu moves at the Bohr velocity (2187690 m/s in the weight);
// with the proton's mass taken for the amu it would move 0.36 % slower and weigh 1 % more.
TEST_F(PathLossTest, AnAtomWith24802eVPerAmuMovesAtTheBohrVelocity) {
  Install([](int) { return 1.0; });  // F = 1 everywhere
  // 24801.66 eV per amu times the mass makes v = 1 in Weight.
  const double E = 24801.661340794566 * BoronMass;
  const double vms = 2187690, w = std::exp(-2.0408163265306127);
  const double g = 0.7 / vms + (vms - 0.7 / vms) * 2 * w / (w * w + 1);
  // 12 sub-steps, each with weight g and length h = 3 / 6 = 0.5.
  ExpectRelative(Loss(E, E, 3.0, {0, 1, 0}, {0, 1.5, 0}, {0, 1, 0}, {1, 0, 0}), 12 * g * 0.5 * ToEV,
                 1e-9);
}

// At E = 0 both halves weigh 0, so even F = 1 contributes nothing.
TEST_F(PathLossTest, AtRestTheWeightIsZero) {
  Install([](int) { return 1.0; });
  EXPECT_EQ(Loss(0, 0, 3.0, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}), 0.0);
}

// Node n holds n and nodes lie 0.015 apart, so the interpolated F at distance d is d / 0.015.
TEST_F(PathLossTest, FIsTakenAtTheDistancesWhereTheSubStepsBegin) {
  Install([](int n) { return double(n); });  // F(d) = d / 0.015
  // L = 6, h = 1: the ion at (n, 0, 0) while the partner goes from (0, 1, 0) to
  // (0, 1.6, 0); then the ion moves by Q = (0, 0, 1) and the partner by 0.1 along K.
  const double g = Weight(2000, BoronMass);
  const Vector P0{0, 1, 0}, P1{0, 1.6, 0}, Q{0, 0, 1};
  double incoming = 0, outgoing = 0, resting = 0;
  for (int n = 0; n < 6; ++n) {
    // Incoming sub-step n: ion at (n, 0, 0), partner at (0, 1 + 0.1 n, 0).
    incoming += std::sqrt(n * n + (1 + 0.1 * n) * (1 + 0.1 * n));
    // Outgoing sub-step n: ion at (6, 0, n), partner at (0, 1.6, 0.1 n). The z separation is 0.9
    // n, and 36 + 2.56 covers x and y.
    outgoing += std::sqrt(36 + 2.56 + (0.9 * n) * (0.9 * n));
    // A resting partner stays at z = 0, so the z separation is n.
    resting += std::sqrt(36 + 2.56 + n * n);
  }
  // Dividing by 0.015 turns summed distances into summed F, times weight g and h = 1.
  ExpectRelative(Loss(2000, 2000, 6, P0, P1, {0, 0, 2}, Q),
                 (incoming + outgoing) / 0.015 * g * ToEV, 1e-9);
  // A partner without momentum stays at P1.
  ExpectRelative(Loss(2000, 2000, 6, P0, P1, {0, 0, 0}, Q), (incoming + resting) / 0.015 * g * ToEV,
                 1e-9);
}

// The globals, species list, neighbour points and stopping tables changed here are all restored or
// emptied at the end of the test.
TEST_F(PathLossTest, StepLossAddsEveryAtomPartnerAndTheNonLocalLoss) {
  ScopedTableDirectory directory;
  const int savedLayer = CurrentLayerIndex, savedStopping = StoppingModelIndex;
  CurrentLayerIndex = 0;
  // Stopping row 1 is selected for the duration of this test.
  StoppingModelIndex = 1;
  // A nonzero F makes the local term positive, so its presence in the sum can be seen.
  Install([](int n) { return 1e-17 * n; });
  AtomSpeciesList.Add(AtomSpecies("B", BoronMass, 5, 0));
  AtomSpeciesList.Add(AtomSpecies("Si", 28.0855, 14, 0));
  EDT uniform;
  // A 2 × 2 × 2 grid; i / 4, i / 2 % 2 and i % 2 run through all eight corners, each set to 0.2.
  uniform.Allocate(5.431, 5.431, 5.431, 2, 2, 2);
  for (int i = 0; i < 8; ++i) uniform.Set(i / 4, i / 2 % 2, i % 2, 0.2);

  Particle ion;
  ion.Site.Species = 1;
  ion.Abs = {0.1, 0.2, 0.3};
  ion.Energy = 3000;
  Particle vacant;  // species 0: no atom, skipped
  vacant.Org = {0.5, 0.2, 0.3};
  vacant.Abs = {0.5, 0.3, 0.3};
  Particle silicon;
  silicon.Site.Species = 2;
  silicon.Org = {1.0, 1.2, 0.3};
  silicon.Abs = {1.1, 1.3, 0.3};
  silicon.Dir = {0, 1, 0};
  NeighbourPoints.Add(ion.Abs + Vector(0, 0.05, 0));  // felt by the neighbour term only
  const Vector A{1.5, 0, 0}, Q{0.1, 0.2, 0}, u{1, 0, 0};
  const double E1 = 2500;

  List<Particle> partners;
  partners.Add(vacant);
  testing::internal::CaptureStderr();
  // With only a vacant partner, StepLoss is just the uniform loss, given 0 as the partner's atomic
  // number.
  const double withoutAtoms = Inel::StepLoss(ion, partners, uniform, E1, A, Q, {ion.Abs, u});
  EXPECT_EQ(withoutAtoms, uniform.EnergyLoss(Boron, BoronMass, ion.Abs, u, 3000, E1, 1.5, 0));
  partners.Add(silicon);
  const double withSilicon = Inel::StepLoss(ion, partners, uniform, E1, A, Q, {ion.Abs, u});
  testing::internal::GetCapturedStderr();
  const double local = Inel::PathLoss(Boron, BoronMass, ion.Abs, u, 3000, E1, 1.5, Silicon,
                                      silicon.Org, silicon.Abs, silicon.Dir, Q);
  EXPECT_GT(local, 0.0);
  // With silicon present, the uniform term receives 14 instead of 0.
  EXPECT_EQ(withSilicon,
            local + uniform.EnergyLoss(Boron, BoronMass, ion.Abs, u, 3000, E1, 1.5, 14));
  // Since the uniform term changes with the partner's number, the total is not the local loss plus
  // the atom-free total.
  EXPECT_NE(withSilicon, local + withoutAtoms);

  partners.DeleteAll();
  NeighbourPoints.DeleteAll();
  AtomSpeciesList.DeleteAll();
  StoppingTables.Free();
  CurrentLayerIndex = savedLayer;
  StoppingModelIndex = savedStopping;
}
