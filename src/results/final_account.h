// The account of a case's atoms on the master: per species, how many final states were
// implanted, back-scattered, transmitted and abandoned, with their shares of the dose,
// and a warning when the abandoned ones are more than a trace.
#pragma once

class Hist;

// Abandoned atoms (MaxDepth or the step limits) above this share of the weight are
// warned of: the profile keeps them where they stopped, not where they would stop.
constexpr double AbandonedWarningShare = 0.01;

// Prints the account of one species at the end of the case (1-based number) on the
// standard output, and the warning on the error stream.
void ShowFinalStateAccount(const Hist& histogram, int species, int caseNumber);
