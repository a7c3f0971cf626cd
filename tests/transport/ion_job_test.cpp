#include <gtest/gtest.h>

#include "transport/job_harness.h"

namespace {
const char* BoronIntoSilicon =
    "Atom B 5 11.009 519\n"
    "Atom Si 14 28.086 519\n"
    "ENERGY 10000 Tha 0 Phi 0 NumberOfImplants 20 Dose 1e13\n"
    "Seed1 11 Seed2 22\n"
    "XTal 2 6 0 0 0 15\n"
    "XTal 2 6 0.25 0.25 0.25 15\n";
}  // namespace

TEST(IonJob, BoronIntoSiliconStopsInside) {
  JobHarness harness(BoronIntoSilicon, {5, 14});
  std::vector<Particle> records = harness.RunJobs(20);
  DepthStatistics implanted = DepthsOf(records, IMPLANTED_ION);
  EXPECT_GT(implanted.Count, 15);
  EXPECT_GT(implanted.Mean, 100.0);
  EXPECT_LT(implanted.Mean, 2000.0);
  std::printf("implanted %d mean %.1f straggle %.1f\n", implanted.Count, implanted.Mean,
              implanted.Straggle);
}
