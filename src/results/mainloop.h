// The joining of dose-split cases: consecutive cases chained by DoseSplitting form a
// group whose end-of-case depth histograms are summed, species by species, onto one
// depth range and written as one joined file per group and species.
#pragma once

class Simulator;

// Joins the first `finishedCases` cases of the run (an interrupted run joins only the
// cases it finished). A chain that runs past the last case ends the run with 406.
void JoinSplitting(Simulator& sim, int finishedCases);
