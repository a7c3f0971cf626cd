/*
 * Reads, adds and subtracts the counters a job counts where it runs. A job's increments are its
 * counters read after it less those read before (JobIncrements). The master adds them with
 * AddJobCounters. RepeatedPartners and NSimMean are process globals; Rotations and CrowdedTurns
 * live on the Simulator.
 */
#include "transport/job_counters.h"

#include "transport/simulator.h"
#include "transport/target.h"

JobCounters ReadJobCounters(const Simulator& sim) {
  JobCounters c{};
  c[RepeatedPartnerCount] = RepeatedPartners;
  c[RotationCount] = sim.Rotations;
  c[PartnerCount] = static_cast<double>(NSimMean);
  c[CrowdedTurnCount] = sim.CrowdedTurns;
  return c;
}

void AddJobCounters(Simulator& sim, const JobCounters& increments) {
  RepeatedPartners += static_cast<int>(increments[RepeatedPartnerCount]);
  sim.Rotations += static_cast<std::uint32_t>(increments[RotationCount]);
  NSimMean += increments[PartnerCount];
  sim.CrowdedTurns += static_cast<std::uint32_t>(increments[CrowdedTurnCount]);
}

JobCounters JobIncrements(const JobCounters& after, const JobCounters& before) {
  JobCounters d{};
  // Subtracts entry by entry; whole counts held as doubles give exact differences.
  for (int k = 0; k < JobCounterCount; ++k) d[k] = after[k] - before[k];
  return d;
}
