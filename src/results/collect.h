// The master's merge of one job: the job's final states become the case's statistics,
// depth samples and final positions, one terminal line per ion, the periodic result
// files and plots, and the job's damage is folded into the accumulated profile.
#pragma once

class Simulator;

// Returns the job counter after this job (the 1-based number of the next job), or 0
// when memory ran out before the job's samples were all kept: the job is then not
// merged at all, and the statistics and samples are those of the jobs before it.
unsigned CollectIonResults(Simulator& sim);
