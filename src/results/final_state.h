// The end of a case on the master: the case statistics, the damage profile, and for
// every projectile species the rebuilt histograms and the case's final result files.
#pragma once

class Hist;
class Simulator;

// caseNumber is 1-based; the hidden histograms are written under HSTFile + "%02d".
void SaveFinalState(Simulator& sim, int caseNumber);

void ShowProjectileSummary(const Hist& histogram, int species);
