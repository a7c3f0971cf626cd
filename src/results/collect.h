// The master's merge of one job: the job's final states become the case's statistics,
// depth samples and final positions, one terminal line per ion, the periodic result
// files and plots, and the job's damage is folded into the accumulated profile.
#pragma once

class Simulator;

// Returns the job counter after this job (the 1-based number of the next job).
unsigned CollectIonResults(Simulator& sim);
