/*
 * Warns on the error stream, before a run, about leftover result files and about dose splitting
 * combined with a restart damage file. ResultFilesBeyond lists the output directory and reads each
 * name with CaseNumberIn in two forms: the hidden case form "." plus the histogram name, checked
 * against the case count, and the plain form, checked against GroupCount. WarnBeforeTheRun passes
 * it SimulationCases and OutputDir, then makes the damage check. It never deletes anything.
 */
#include "results/run_warnings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>

#include "config/case.h"
#include "config/input.h"
#include "config/parameters.h"

namespace {
// The number n of a name `prefix` n "_" species (both numbers of digits only), or 0.
int CaseNumberIn(const std::string& name, const std::string& prefix) {
  // Example with prefix "H": "H12_3" gives 12, while "H_3", "H12" and "H12_3x" give 0. A case
  // number of 0 is the same as no match, so it is never reported as beyond the run. The limit of
  // six digits keeps std::stoi within int.
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  std::size_t at = prefix.size();
  const std::size_t digits = at;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  if (at == digits || at - digits > 6 || at >= name.size() || name[at] != '_') return 0;
  const std::size_t species = ++at;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  if (at == species || at != name.size()) return 0;
  // species - 1 is the index of the '_', so the substring is exactly the case digits.
  return std::stoi(name.substr(digits, species - 1 - digits));
}

// Groups of cases: a chain of dose chunks is one group, every other case one.
int GroupCount() {
  // A case with DoseSplitting set pulls the next case into its group. For example, flags 1,1,0,0
  // give 2 groups: the first three cases form one chain and the fourth case stands alone. An empty
  // case list gives 0.
  int groups = 0;
  bool chained = false;
  for (auto* node = SimulationCases.Begin; node; node = node->Next) {
    if (!chained) ++groups;
    chained = node->Data.DoseSplitting != 0;
  }
  return groups;
}

bool SplitsADose() {
  for (auto* node = SimulationCases.Begin; node; node = node->Next)
    if (node->Data.DoseSplitting != 0) return true;
  return false;
}
}  // namespace

std::vector<std::string> ResultFilesBeyond(const std::string& directory,
                                           const std::string& histogramName, int cases,
                                           int groups) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads keep a directory that cannot be opened or read from throwing; such a
  // directory just gives fewer or no names.
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (CaseNumberIn(name, "." + histogramName) > cases ||
        CaseNumberIn(name, histogramName) > groups)
      names.push_back(name);
  }
  // Sorting makes the warning list the names in a stable order.
  std::sort(names.begin(), names.end());
  return names;
}

void WarnBeforeTheRun(const SimulatorParameters& p) {
  const int cases = SimulationCases.Count;
  const std::vector<std::string> old = ResultFilesBeyond(OutputDir, p.HSTFile, cases, GroupCount());
  if (!old.empty()) {
    std::cerr << "# Warning: master, " << OutputDir << " holds the results of cases beyond the "
              << cases << (cases == 1 ? " case" : " cases")
              << " of this run, left by an earlier run (nothing is deleted):";
    for (const std::string& name : old) std::cerr << " " << name;
    std::cerr << "\n";
  }
  // Trailing blanks are dropped, so a padded name still counts as given and an all-blank name
  // counts as none.
  std::string damage = p.PreviousDamageFile;
  while (!damage.empty() && damage.back() == ' ') damage.pop_back();
  if (!damage.empty() && SplitsADose())
    std::cerr << "# Warning: master, DoseSplitting On with PreviousDamageFile[ " << damage
              << " ]: every case reads " << damage
              << " afresh, so every chunk of a split dose starts again from that damage, not "
                 "from the damage of the chunks before it; the chunks' damage does not add up\n";
  std::cerr.flush();
}
