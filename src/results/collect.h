// The master's merge of one ion of a job: the ion's final states become the case's
// statistics, depth samples and final positions, its terminal lines and the periodic
// result files and plots. The job's damage is folded once per job, by the master.
#pragma once

class Simulator;

// Returns the ion counter after this ion (the 1-based number of the next ion), or 0
// when memory ran out before the ion's samples were all kept: the ion is then not
// merged at all, and the statistics and samples are those of the ions before it.
unsigned CollectIonResults(Simulator& sim);
