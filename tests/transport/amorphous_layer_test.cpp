// Amorphous layers with the real engine: the turn at every step about the site nearest
// to the ion, on that site's own shell, with no other site nearer; a compound cell
// (beta-cristobalite SiO2) whose range does not depend on the order of its basis sites
// and lies near that of amorphous silicon, as a random medium gives; and no channeled
// tail in amorphous silicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "transport/job_harness.h"

namespace {
const char* const Species =
    "Atom B 5 11.009 519\n"
    "Atom Si 14 28.086 519\n"
    "Atom O 8 15.999 519\n";

// Beta-cristobalite: silicon on the diamond sites of a 7.16 A cell, oxygen half-way
// between neighbouring silicon atoms (bonds of 1.55 A): 8 Si + 16 O per cell.
const char* const SilicaSilicon =
    "XTal 2 6 0 0 0 15\n"
    "XTal 2 6 0.25 0.25 0.25 15\n";
const char* const SilicaOxygen =
    "XTal 3 6 0.125 0.125 0.125 15\n"
    "XTal 3 6 0.125 0.875 0.875 15\n"
    "XTal 3 6 0.875 0.125 0.875 15\n"
    "XTal 3 6 0.875 0.875 0.125 15\n";

std::string Silica(bool siliconFirst) {
  return std::string(Species) + "LatticeParameter 7.16 7.16 7.16\n" +
         (siliconFirst ? std::string(SilicaSilicon) + SilicaOxygen
                       : std::string(SilicaOxygen) + SilicaSilicon) +
         "Amorphous 2\n";
}

std::string AmorphousSilicon() {
  return std::string(Species) + "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\nAmorphous 2\n";
}

// Boron at normal incidence, damage too low to matter.
std::string Boron(double energy, int seed) {
  return "ENERGY " + std::to_string(energy) + " Tha 0 Dose 1e10 NumberOfImplants 100000 Seed1 " +
         std::to_string(seed) + " Seed2 " + std::to_string(seed + 1) + "\n";
}

DepthStatistics Range(const std::string& input, int ions) {
  JobHarness harness(input, {5, 8, 14});
  return DepthsOf(harness.RunJobs(ions), IMPLANTED_ION);
}

double StandardError(const DepthStatistics& s) { return s.Straggle / std::sqrt(s.Count); }
}  // namespace

// The tests of a turn against every site of the shell, one at a time: on each shell of
// silica (whose site counts fill the last quad of sites in different ways), for random
// turns, spaces and atoms that a turn now and then crowds and now and then does not.
TEST(AmorphousTurn, TheTurnsTestsJudgeEverySiteOfTheShell) {
  JobHarness harness(Silica(true) + Boron(5000, 3), {5, 8, 14});
  Simulator& sim = harness.Sim();
  Crystal& crystal = sim.CurrentCrystal;
  auto draw = [&](double half) {
    return Vector(2 * half * sim.Rng.Draw() - half, 2 * half * sim.Rng.Draw() - half,
                  2 * half * sim.Rng.Draw() - half);
  };
  int puts = 0, crowds = 0, tests = 0;
  for (int basis = 0; basis < 6; ++basis) {
    crystal.UseShell(basis);
    const List<LatticeSite>& shell = crystal.Shells[basis];
    const double limit2 = shell.Begin->Next->Data.Pos.Dot(shell.Begin->Next->Data.Pos);
    for (int trial = 0; trial < 2000; ++trial, ++tests) {
      Matrix M;
      RandomRotation(sim.Rng, M);
      const Vector centre = draw(3), start = draw(3), dir = draw(1).Unit(), atom = centre + draw(3);
      const double from = 3 * sim.Rng.Draw() - 1, to = from + sim.Rng.Draw();
      bool inSpace = false, nearAtom = false;
      for (const auto* site = shell.Begin->Next; site; site = site->Next) {
        const Vector r = (centre - start) + M.Apply(site->Data.Pos);
        const double s = r.Dot(dir);
        inSpace = inSpace || (s > from && s <= to && r.Dot(r) - s * s < crystal.Radius2Search);
        const Vector a = M.Apply(site->Data.Pos) - (atom - centre);
        nearAtom = nearAtom || a.Dot(a) < limit2;
      }
      ASSERT_EQ(crystal.TurnPutsSiteIn(M, centre, start, dir, from, to), inSpace)
          << "shell " << basis << ", trial " << trial;
      ASSERT_EQ(crystal.TurnCrowdsAtom(M, centre, atom), nearAtom)
          << "shell " << basis << ", trial " << trial;
      puts += inSpace, crowds += nearAtom;
    }
  }
  EXPECT_GT(puts, tests / 10);
  EXPECT_LT(puts, tests * 9 / 10);
  EXPECT_GT(crowds, tests / 10);
  EXPECT_LT(crowds, tests * 9 / 10);
}

// After a collision step the cell turns about the last partner (on the shell of its basis
// site, wherever the partner came from), puts no other site in the part of the last
// search's space ahead of the particle unless the draws run out, and the next search
// takes from that space only the candidates the step left there. In this silica, whose
// oxygen lies 1.55 A from its silicon, more than a third of the turns find no clear draw
// (their sites in the searched space are then not taken).
TEST(AmorphousTurn, TheCellTurnsAboutTheLastPartnerAndTheSearchedSpaceKeepsOnlyWhatWasLeft) {
  JobHarness harness(Silica(false) + Boron(5000, 3), {5, 8, 14});
  Simulator& sim = harness.Sim();
  Crystal& crystal = sim.CurrentCrystal;
  Target& engine = sim.Engine;
  const double R2 = crystal.Radius2Search;
  int turns = 0, carried = 0, carriedTaken = 0, taken = 0;
  const std::uint32_t crowdedBefore = sim.CrowdedTurns;
  for (int job = 0; job < 200 && turns < 1000; ++job) {
    StartIon(sim);
    while (sim.IonStack.Count > 0 && turns < 1000) {
      const Particle head = sim.IonStack.Begin->Data;
      if (head.FreeFlights == 0 && head.Collisions > 0 && engine.MadeLastStep(head)) {
        const LatticeSite partner = engine.LastPartner;
        const SearchedSpace last = engine.LastSearch;
        std::vector<Vector> left;
        for (int n = 0; n < engine.LeftCount; ++n) left.push_back(engine.Left[n].Pos);
        sim.CurrentParticle = head;
        const std::uint32_t crowded = sim.CrowdedTurns;
        TurnAmorphousCell(sim);
        ++turns;
        const Particle& p = sim.CurrentParticle;
        ASSERT_EQ(sim.IonStack.Begin->Data.Site.Pos, p.Site.Pos);
        ASSERT_EQ(p.Abs, head.Abs);
        ASSERT_EQ(crystal.WorkingShell, partner.Basis);
        const Vector offset = p.Abs - p.Site.Pos;
        ASSERT_LT((crystal.Sites.Begin->Data.Pos + offset - partner.Pos).Length(), 1e-9);
        SearchedSpace ahead = last;
        ahead.From = std::max(last.From, (p.Abs - last.Start).Dot(last.Dir));
        if (sim.CrowdedTurns == crowded) {
          for (auto* site = crystal.Sites.Begin->Next; site; site = site->Next)
            ASSERT_FALSE(ahead.Holds(site->Data.Pos + offset, R2));
        }
        ASSERT_TRUE(engine.KnownActive);
        ASSERT_EQ(engine.Known.Start, last.Start);
        ASSERT_EQ(engine.Known.To, last.To);
        for (int c = 0; c < engine.CarriedCount; ++c) {
          ASSERT_TRUE(ahead.Holds(engine.Carried[c].Pos, R2));
          ASSERT_NE(std::find(left.begin(), left.end(), engine.Carried[c].Pos), left.end());
        }
        carried += engine.CarriedCount;
        // The search that follows: every candidate in the searched space was carried.
        Particle searching = p;
        double minImpact2 = 0;
        crystal.FindTargets(engine, searching, minImpact2, sim.Rng, sim.TargetLayers.FrontSurface,
                            sim.TargetLayers.BackSurface);
        for (auto* c = engine.Candidates.Begin; c; c = c->Next) {
          const Vector at = c->Data.Site.Pos + offset;
          bool wasCarried = false;
          for (int n = 0; n < engine.CarriedCount; ++n)
            wasCarried = wasCarried || (engine.Carried[n].Pos - at).Length() < 1e-9;
          ASSERT_TRUE(wasCarried || !last.Holds(at, R2));
          carriedTaken += wasCarried;
          ++taken;
        }
        engine.Candidates.DeleteAll();
      }
      if (!StepIon(sim)) break;
    }
    sim.IonStack.DeleteAll();
  }
  const std::uint32_t crowded = sim.CrowdedTurns - crowdedBefore;
  std::printf("%d turns, %u kept crowded; %d candidates carried, %d of %d taken candidates\n",
              turns, crowded, carried, carriedTaken, taken);
  EXPECT_EQ(turns, 1000);
  EXPECT_LT(crowded, turns / 2u);
  EXPECT_GT(carriedTaken, 0);
}

TEST(AmorphousCompound, SilicaHasTheRangeOfARandomMediumWhateverSiteIsListedFirst) {
  // Measured with a TRIM-type code (ZBL screening), boron at 5 keV: 231 A in this silica,
  // 234 A in amorphous silicon, a ratio of 0.99.
  const int ions = 2000;
  const DepthStatistics siliconFirst = Range(Silica(true) + Boron(5000, 11), ions);
  const DepthStatistics oxygenFirst = Range(Silica(false) + Boron(5000, 13), ions);
  const DepthStatistics silicon = Range(AmorphousSilicon() + Boron(5000, 15), ions);
  std::printf("Rp: SiO2 Si first %.1f +- %.1f A, O first %.1f +- %.1f A, a-Si %.1f +- %.1f A\n",
              siliconFirst.Mean, StandardError(siliconFirst), oxygenFirst.Mean,
              StandardError(oxygenFirst), silicon.Mean, StandardError(silicon));
  ASSERT_GT(siliconFirst.Count, ions * 0.9);
  ASSERT_GT(oxygenFirst.Count, ions * 0.9);
  ASSERT_GT(silicon.Count, ions * 0.9);
  const double difference = std::fabs(siliconFirst.Mean - oxygenFirst.Mean);
  EXPECT_LT(difference, 2 * std::hypot(StandardError(siliconFirst), StandardError(oxygenFirst)));
  for (const DepthStatistics& silica : {siliconFirst, oxygenFirst}) {
    EXPECT_GT(silica.Mean / silicon.Mean, 0.9);
    EXPECT_LT(silica.Mean / silicon.Mean, 1.1);
  }
}

TEST(AmorphousCompound, NoIonChannelsIntoAmorphousSilicon) {
  // Boron at 10 keV into 1 um of amorphous silicon: no ion of 20,000 beyond 4 Rp.
  // Turning the cell only after close encounters let 1 of 3,000 such ions through to
  // 4.3 Rp. The sanitizer build, many times slower, follows an eighth of them.
#if defined(__SANITIZE_ADDRESS__)
  const int ions = 2500;
#else
  const int ions = 20000;
#endif
  JobHarness harness(std::string(Species) +
                         "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\nAmorphous 2 "
                         "XMax 10000\n" +
                         Boron(10000, 17),
                     {5, 8, 14});
  const std::vector<Particle> records = harness.RunJobs(ions);
  const DepthStatistics s = DepthsOf(records, IMPLANTED_ION);
  ASSERT_GT(s.Count, ions * 0.9);
  double deepest = 0;
  for (const Particle& r : records) deepest = std::max(deepest, DepthOf(r));
  std::printf("Rp %.1f A, straggling %.1f A, deepest ion %.1f A\n", s.Mean, s.Straggle, deepest);
  EXPECT_LT(deepest, 4 * s.Mean);
}
