// The shipped radial density files hold the valence electrons of the free atoms: each
// integrates, as the superposition reads it, to the element's valence count, worked out
// here from Z alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "target/edt1d.h"
#include "target/target_support.h"

namespace {
struct Shell {
  int n, l, electrons;
};

// The ground-state configuration of the neutral atom: the shells filled in the aufbau
// order (n + l, then n), then the elements whose ground state moves electrons from that
// order into a d shell.
std::vector<Shell> Configuration(int Z) {
  std::vector<Shell> shells;
  for (int n = 1; n <= 7; ++n)
    for (int l = 0; l < n && l <= 3; ++l) shells.push_back({n, l, 0});
  std::sort(shells.begin(), shells.end(), [](const Shell& a, const Shell& b) {
    return a.n + a.l != b.n + b.l ? a.n + a.l < b.n + b.l : a.n < b.n;
  });
  int left = Z;
  for (Shell& s : shells) {
    s.electrons = std::min(left, 4 * s.l + 2);
    left -= s.electrons;
  }
  const struct {
    int Z, fromN, fromL, toN, toL, count;
  } moves[] = {{24, 4, 0, 3, 2, 1}, {29, 4, 0, 3, 2, 1}, {41, 5, 0, 4, 2, 1},
               {42, 5, 0, 4, 2, 1}, {44, 5, 0, 4, 2, 1}, {45, 5, 0, 4, 2, 1},
               {46, 5, 0, 4, 2, 2}, {47, 5, 0, 4, 2, 1}, {57, 4, 3, 5, 2, 1},
               {58, 4, 3, 5, 2, 1}, {64, 4, 3, 5, 2, 1}, {78, 6, 0, 5, 2, 1},
               {79, 6, 0, 5, 2, 1}, {89, 5, 3, 6, 2, 1}, {90, 5, 3, 6, 2, 2},
               {91, 5, 3, 6, 2, 1}, {92, 5, 3, 6, 2, 1}};
  auto shell = [&](int n, int l) -> Shell& {
    return *std::find_if(shells.begin(), shells.end(),
                         [&](const Shell& s) { return s.n == n && s.l == l; });
  };
  for (const auto& m : moves)
    if (m.Z == Z) {
      shell(m.fromN, m.fromL).electrons -= m.count;
      shell(m.toN, m.toL).electrons += m.count;
    }
  return shells;
}

// The electrons outside the core: the noble-gas shell below the element, and every
// filled d10 or f14 shell beneath an occupied shell of higher n. A filled shell that is
// the outermost one (Pd's 4d10) stays valence.
int ValenceCount(int Z) {
  int core = 0;
  for (int noble : {2, 10, 18, 36, 54, 86})
    if (noble < Z) core = noble;
  std::vector<Shell> outside;
  int left = core;
  for (const Shell& s : Configuration(Z)) {
    if (s.electrons == 0) continue;
    if (left > 0) {
      left -= s.electrons;
      continue;
    }
    outside.push_back(s);
  }
  int highest = 0;
  for (const Shell& s : outside) highest = std::max(highest, s.n);
  int count = 0;
  for (const Shell& s : outside) {
    const bool filledInner = (s.l == 2 && s.electrons == 10) || (s.l == 3 && s.electrons == 14);
    if (!(filledInner && s.n < highest)) count += s.electrons;
  }
  return count;
}

// 4 pi r^2 rho(r) from 0 to the last point, rho as the superposition looks it up:
// Simpson's rule on each segment between points.
double Electrons(const EDT1D& table) {
  auto shellDensity = [&](double r) { return 4.0 * M_PI * r * r * table.Density(r); };
  double sum = 0.0, from = 0.0;
  for (int i = 1; i <= table.Last; ++i) {
    const double to = table.R[i];
    const int steps = 8;
    const double h = (to - from) / steps;
    double part = shellDensity(from) + shellDensity(to);
    for (int k = 1; k < steps; ++k) part += (k % 2 ? 4.0 : 2.0) * shellDensity(from + k * h);
    sum += part * h / 3.0;
    from = to;
  }
  return sum;
}
}  // namespace

TEST(ValenceDensityFiles, TheRuleGivesTheValenceOfKnownElements) {
  const struct {
    int Z, valence;
  } cases[] = {{1, 1},  {2, 2},  {5, 3},  {10, 8},  {14, 4},  {26, 8},  {29, 1},
               {30, 2}, {31, 3}, {33, 5}, {46, 10}, {47, 1},  {49, 3},  {57, 3},
               {64, 10}, {70, 2}, {71, 3}, {78, 10}, {79, 1}, {80, 2},  {82, 4},
               {86, 8}, {87, 1}, {92, 6}};
  for (const auto& c : cases) EXPECT_EQ(ValenceCount(c.Z), c.valence) << "Z = " << c.Z;
}

TEST(ValenceDensityFiles, EachShippedFileIntegratesToItsValenceCount) {
  ScopedTableDirectory dir;
  for (int Z = 1; Z <= 92; ++Z) {
    dir.CopyRadialFiles({Z});
    auto table = std::make_unique<EDT1D>();
    testing::internal::CaptureStderr();
    char name[16];
    std::snprintf(name, sizeof(name), "N%02d.den", Z);
    table->ReadTable(name, 1);
    testing::internal::GetCapturedStderr();
    const int valence = ValenceCount(Z);
    EXPECT_NEAR(Electrons(*table), valence, 1e-3 * valence) << "Z = " << Z;
  }
}
