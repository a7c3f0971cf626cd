// The statistics that the jobs count where they run (in the slaves) and that the master
// sums over the jobs it merges for the end-of-case statistics: each job's increments
// travel with its results. A new counter is one more entry of JobCounter and one line
// in each of ReadJobCounters and AddJobCounters.
#pragma once

#include <array>

class Simulator;

enum JobCounter : int {
  RepeatedPartnerCount,  // candidates dropped at a previous partner's site
  RotationCount,         // random re-orientations of the crystal
  PartnerCount,          // partners of the collision steps (the sum behind NSimMean)
  CrowdedTurnCount,      // amorphous turns kept with a site nearer than the centre
  JobCounterCount
};

// Counts are whole numbers, held as doubles (exact far beyond any run's counts).
using JobCounters = std::array<double, JobCounterCount>;

// The process's counters as they stand.
JobCounters ReadJobCounters(const Simulator& sim);

// Adds a job's increments to the process's counters (the master's merge).
void AddJobCounters(Simulator& sim, const JobCounters& increments);

// What a job added: the counters after it less those before it.
JobCounters JobIncrements(const JobCounters& after, const JobCounters& before);
