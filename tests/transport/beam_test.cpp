// The beam set-up of a job: divergence around the nominal direction, the order and
// number of its draws, the start point, the energy spread, the atoms of a molecule and
// the grain of a polycrystalline layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/ranmar.h"
#include "transport/job_harness.h"
#include "transport/simulator.h"

namespace {
double Degrees(const Vector& a, const Vector& b) {
  return std::acos(std::clamp(a.Unit().Dot(b.Unit()), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

struct Moments {
  double Mean = 0, Deviation = 0, Min = 1e300, Max = -1e300;
};
Moments Of(const std::vector<double>& values) {
  Moments m;
  for (double v : values) {
    m.Mean += v;
    m.Min = std::min(m.Min, v);
    m.Max = std::max(m.Max, v);
  }
  m.Mean /= values.size();
  for (double v : values) m.Deviation += (v - m.Mean) * (v - m.Mean);
  m.Deviation = std::sqrt(m.Deviation / values.size());
  return m;
}

TEST(Divergence, ZeroDivergenceKeepsTheDirection) {
  Ranmar rng(3, 4);
  const Vector directions[] = {{1, 0, 0}, {0, 0, 1}, {0.6, 0.8, 0}, {-1, 0, 0}, {0.3, -0.2, 0.9}};
  for (int type : {0, 1, 2})
    for (const Vector& d : directions) {
      Vector v = d.Unit();
      EXPECT_EQ(RandomDivergence(rng, v, type, 0.0), type);
      EXPECT_NEAR((v - d.Unit()).Length(), 0.0, 1e-12);
    }
}

TEST(Divergence, DrawsInTheFixedOrder) {
  // Quarter-disc pairs until one is inside, the sign, then the polar draws of the type.
  for (int type : {0, 1, 2}) {
    for (int seed = 1; seed <= 20; ++seed) {
      Ranmar rng(seed, 99), reference(seed, 99);
      Vector v(0.0, 0.0, 1.0);
      RandomDivergence(rng, v, type, 2.0);
      for (;;) {
        const double x = reference.Draw(), y = reference.Draw();
        if (x * x + y * y <= 1.0) break;
      }
      reference.Draw();
      if (type == 0) reference.Draw();
      if (type == 1)
        for (;;) {
          const double g = std::cos((2.0 * reference.Draw() - 1.0) * std::numbers::pi);
          if (2.0 * reference.Draw() <= 1.0 + g) break;
        }
      ASSERT_EQ(rng, reference) << type << " " << seed;
    }
  }
}

TEST(Divergence, PolarAngleDistributions) {
  const double divergence = 3.0;
  const int n = 20000;
  for (const Vector& nominal : {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0.6, 0, 0.8)}) {
    Ranmar rng(17, 23);
    std::vector<double> angle[3], cosine[3], azimuth[3];
    for (int type : {0, 1, 2})
      for (int k = 0; k < n; ++k) {
        Vector v = nominal;
        RandomDivergence(rng, v, type, divergence);
        ASSERT_NEAR(v.Length(), 1.0, 1e-12);
        angle[type].push_back(Degrees(v, nominal));
        cosine[type].push_back(v.Dot(nominal));
        // Lateral deviation along one fixed axis across the nominal direction.
        const Vector across = std::fabs(nominal.y) < 0.5 ? Vector(0, 1, 0) : Vector(1, 0, 0);
        azimuth[type].push_back(v.Dot(across));
      }
    const double c0 = std::cos(divergence * std::numbers::pi / 180.0);
    // Type 0 fills the cone uniformly in solid angle: cos theta uniform on [c0, 1].
    Moments uniform = Of(cosine[0]);
    EXPECT_LE(Of(angle[0]).Max, divergence + 1e-9);
    EXPECT_NEAR(uniform.Mean, (1 + c0) / 2, 0.01 * (1 - c0));
    EXPECT_NEAR(uniform.Deviation, (1 - c0) / std::sqrt(12.0), 0.01 * (1 - c0));
    // Type 2: every ion at 0.707106781 of the divergence.
    EXPECT_NEAR(Of(angle[2]).Min, 0.707106781 * divergence, 1e-6);
    EXPECT_NEAR(Of(angle[2]).Max, 0.707106781 * divergence, 1e-6);
    // Type 1: t = cos a of an azimuth a drawn with the weight 1 + cos a, so t has the
    // mean 1/2, around the cosine at 0.707 x divergence; polar angles up to about the
    // divergence.
    const double c1 = std::cos(0.707106781 * divergence * std::numbers::pi / 180.0);
    EXPECT_LE(Of(angle[1]).Max, divergence * 1.001);
    EXPECT_GT(Of(angle[1]).Max, divergence * 0.99);
    EXPECT_NEAR(Of(cosine[1]).Mean, c1 + 0.5 * (1 - c1), 0.01 * (1 - c1));
    // The azimuth is uniform: no lateral side is preferred.
    for (int type : {0, 1, 2})
      EXPECT_NEAR(Of(azimuth[type]).Mean, 0.0,
                  0.02 * std::sin(divergence * std::numbers::pi / 180));
  }
}

// The standard normal value of the next polar-method pair, as the Gaussian spread draws it.
double NormalDraw(Ranmar& rng) {
  for (;;) {
    const double g1 = 2.0 * rng.Draw() - 1.0, g2 = 2.0 * rng.Draw() - 1.0;
    const double s = g1 * g1 + g2 * g2;
    if (s < 1.0 && s != 0.0) return g1 * std::sqrt(-2.0 * std::log(s) / s);
  }
}

// A generator whose next polar pair gives a standard normal value that `far` accepts.
template <class Far>
Ranmar BeforeAFarDraw(Far far) {
  Ranmar rng(21, 34);
  for (;;) {
    const Ranmar before = rng;
    if (far(NormalDraw(rng))) return before;
  }
}

TEST(GaussianEnergy, DrawsBeyondFiveSigmaOrAtOrBelowZeroAreDrawnAgain) {
  const struct {
    double Energy, Sigma;
    bool (*Far)(double);
  } cases[] = {
      {10000.0, 100.0, [](double z) { return std::fabs(z) > 5.0; }},  // beyond 5 sigma
      {10000.0, 5000.0, [](double z) { return z <= -2.0; }},          // at or below 0 eV
  };
  for (const auto& c : cases) {
    Ranmar rng = BeforeAFarDraw(c.Far);
    Ranmar reference = rng;
    const double far = NormalDraw(reference);
    const double next = NormalDraw(reference);
    ASSERT_TRUE(c.Far(far));
    ASSERT_FALSE(c.Far(next));  // the seeds give two far draws in a row almost never
    const double E = GaussianEnergy(rng, c.Energy, c.Sigma);
    EXPECT_DOUBLE_EQ(E, c.Sigma * next + c.Energy) << far;
    EXPECT_EQ(rng, reference);  // the far pair was used up, then one more
    EXPECT_GT(E, 0.0);
    EXPECT_LE(std::fabs(E - c.Energy), 5.0 * c.Sigma);
  }
}

class BeamSetUp : public ::testing::Test {
 protected:
  void TearDown() override { harness.reset(); }
  void Prepare(const std::string& extra, std::vector<int> atoms = {5, 14}) {
    harness = std::make_unique<JobHarness>(std::string(BoronSilicon) + extra, atoms);
  }
  // One set-up; the atoms it put on the stack, head first.
  std::vector<Particle> SetUp1() {
    Simulator& sim = harness->Sim();
    sim.IonStack.DeleteAll();
    SetUpIon(sim);
    std::vector<Particle> atoms;
    for (auto* n = sim.IonStack.Begin; n; n = n->Next) atoms.push_back(n->Data);
    sim.IonStack.DeleteAll();
    return atoms;
  }
  std::unique_ptr<JobHarness> harness;
};

TEST_F(BeamSetUp, EnergySpreads) {
  Prepare("ENERGY 10000\n");
  SimulatorParameters& p = harness->Sim().Parameters;
  struct Case {
    int Spread;
    double Sigma, Percentage;
    double Deviation, HalfWidth;
  } cases[] = {
      {0, 300.0, 0.0, 0.0, 0.0},
      {1, 300.0, 0.0, 300.0 / std::sqrt(12.0), 150.0},
      {2, 300.0, 0.0, 300.0, 1e300},
      {2, 1.0, 5.0, 500.0, 1e300},  // EnergyPercentage replaces EnergySigma
      {1, 1.0, 2.0, 200.0 / std::sqrt(12.0), 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spread);
    p.EnergySpread = c.Spread;
    p.EnergySigma = c.Sigma;
    p.EnergyPercentage = c.Percentage;
    std::vector<double> energies;
    for (int k = 0; k < 4000; ++k) energies.push_back(SetUp1()[0].Energy);
    const Moments m = Of(energies);
    EXPECT_NEAR(m.Mean, 10000.0, 0.05 * c.Deviation + 1e-9);
    EXPECT_NEAR(m.Deviation, c.Deviation, 0.05 * c.Deviation + 1e-9);
    EXPECT_GE(m.Min, 10000.0 - c.HalfWidth);
    EXPECT_LE(m.Max, 10000.0 + c.HalfWidth);
  }
}

TEST_F(BeamSetUp, StartPointOnTheWindowOrAsGiven) {
  Prepare("ENERGY 10000 Tha 7 Phi 30 Divergence 1\nWinA 4 WinB 3\n");
  Simulator& sim = harness->Sim();
  for (int k = 0; k < 200; ++k) {
    const Particle ion = SetUp1()[0];
    // One unit before the window point along the beam.
    const Vector onWindow = ion.Abs + sim.Parameters.BeamDir;
    ASSERT_NEAR(onWindow.x, 0.0, 1e-12);
    ASSERT_GE(onWindow.y, 0.0);
    ASSERT_LT(onWindow.y, 3.0);
    ASSERT_GE(onWindow.z, 0.0);
    ASSERT_LT(onWindow.z, 4.0);
    ASSERT_EQ(ion.Abs, sim.Parameters.POS);
    ASSERT_LE(Degrees(ion.Dir, sim.Parameters.NominalDir), 1.0 + 1e-9);
    ASSERT_EQ(ion.Ghi, sim.Parameters.GhiLimit);
    ASSERT_EQ(ion.Status, PROJECTILE);
    for (double c : {ion.Site.Pos.x, ion.Site.Pos.y, ion.Site.Pos.z})
      ASSERT_LE(std::fabs(c), 2.7155);
  }
  sim.Parameters.Randomize = 0;
  sim.Parameters.POS = Vector(-1.0, 7.0, -4.0);
  for (int k = 0; k < 3; ++k) {
    const Particle ion = SetUp1()[0];
    EXPECT_EQ(ion.Abs, Vector(-1.0, 7.0, -4.0));
    EXPECT_NEAR(ion.Site.Pos.x, -1.0, 1e-12);
    EXPECT_NEAR(ion.Site.Pos.y, 7.0 - 5.431, 1e-12);
    EXPECT_NEAR(ion.Site.Pos.z, -4.0 + 5.431, 1e-12);
  }
}

TEST_F(BeamSetUp, NominalDirectionIsMadeUnitBeforeTheDivergence) {
  Prepare("ENERGY 10000 Miller 1 DIR 0 0 7 Divergence 2 DivType 2\n");
  for (int k = 0; k < 100; ++k) {
    const Particle ion = SetUp1()[0];
    ASSERT_NEAR(harness->Sim().Parameters.BeamDir.Length(), 1.0, 1e-12);
    ASSERT_NEAR(Degrees(ion.Dir, Vector(0, 0, 1)), 0.707106781 * 2.0, 1e-6);
  }
}

TEST_F(BeamSetUp, MoleculeAtomsShareTheEnergyByMass) {
  harness = std::make_unique<JobHarness>(
      "Atom B 5 11 519\nAtom F 9 19 519\nAtom Si 14 28.086 519\n"
      "XTal 3 6 0 0 0 15\nXTal 3 6 0.25 0.25 0.25 15\n"
      "ENERGY 3000 Projectiles 1 2 0 NumberOfImplants 10 Dose 1e13\n",
      std::vector<int>{5, 9, 14});
  Simulator& sim = harness->Sim();
  const std::vector<Particle> atoms = SetUp1();
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_EQ(sim.Parameters.ProjectileCount, 2);
  EXPECT_EQ(sim.Parameters.MoleculeMass, 30.0);
  // The last atom of the list heads the stack.
  EXPECT_EQ(atoms[0].Site.Species, 2);
  EXPECT_DOUBLE_EQ(atoms[0].Energy, 1900.0);
  EXPECT_EQ(atoms[1].Site.Species, 1);
  EXPECT_DOUBLE_EQ(atoms[1].Energy, 1100.0);
  EXPECT_EQ(sim.CurrentParticle.Site.Species, 2);
  EXPECT_DOUBLE_EQ(sim.Parameters.WEffective, 100.0 * 1e13 / (10 * 1e16));
  for (const Particle& a : atoms) {
    EXPECT_EQ(a.Weight, sim.Parameters.WEffective);
    EXPECT_EQ(a.Abs, atoms[0].Abs);
    EXPECT_EQ(a.Site.Pos, atoms[0].Site.Pos);
    EXPECT_EQ(a.Dir, atoms[0].Dir);
    EXPECT_EQ(a.Site.SpeciesA, a.Site.Species);
    EXPECT_EQ(a.Site.Basis, 0);
  }
}

TEST_F(BeamSetUp, PolycrystallineGrainAroundTheNearestSiteKeptByTheRestore) {
  harness = std::make_unique<JobHarness>(
      "Atom B 5 11 519\nAtom F 9 19 519\nAtom Si 14 28.086 519\n"
      "XTal 3 6 0 0 0 15\nXTal 3 6 0.25 0.25 0.25 15\nAmorphous 1\n"
      "ENERGY 3000 Projectiles 1 2 0\n",
      std::vector<int>{5, 9, 14});
  Simulator& sim = harness->Sim();
  const Crystal& crystal = sim.CurrentCrystal;
  for (int job = 0; job < 5; ++job) {
    // The grain's centre is the working site nearest to the start point's cell
    // coordinates, among the working sites as the last job left them.
    std::vector<Vector> before;
    for (auto* n = crystal.Sites.Begin; n; n = n->Next) before.push_back(n->Data.Pos);
    const std::vector<Particle> atoms = SetUp1();
    // The second atom keeps the cell coordinates of the start point; the head's are
    // taken from the grain's centre.
    const Vector c = atoms[1].Site.Pos;
    double nearest = 1e10;
    Vector centre(0, 0, 0);
    for (const Vector& site : before) {
      const float distance = static_cast<float>((site - c).Length());
      if (distance < nearest) nearest = distance, centre = site;
    }
    EXPECT_EQ(crystal.ScratchSite.Pos, centre);
    EXPECT_EQ(atoms[0].Site.Pos, c - centre);
    // The working sites are a rotated copy of the reference sites: the grain.
    ASSERT_TRUE(crystal.HasGrain);
    std::vector<Vector> grain;
    auto* reference = crystal.Shells[0].Begin;
    for (auto* n = crystal.Sites.Begin; n; n = n->Next, reference = reference->Next) {
      EXPECT_EQ(n->Data.Pos, crystal.Grain.Apply(reference->Data.Pos));
      grain.push_back(n->Data.Pos);
    }
    const Vector a = grain[1], b = crystal.Shells[0].Begin->Next->Data.Pos;
    EXPECT_NEAR(a.Length(), b.Length(), 1e-9);
    EXPECT_GT((a - b).Length(), 1e-6);
    // After a one-step turn the working sites return to the grain, not to the reference.
    Matrix turn;
    RandomRotation(sim.Rng, turn);
    sim.CurrentCrystal.Rotate(turn);
    sim.CurrentCrystal.Restore();
    std::size_t k = 0;
    for (auto* n = crystal.Sites.Begin; n; n = n->Next) EXPECT_EQ(n->Data.Pos, grain[k++]);
  }
}
}  // namespace
