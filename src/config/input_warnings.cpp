/*
 * Each warning goes straight to the error stream, flushed, and into a process-wide list;
 * RepeatInputWarnings writes that list again after a count line.
 */
#include "config/input_warnings.h"

#include <iostream>
#include <vector>

namespace {
std::vector<std::string> Kept;
}  // namespace

void WarnAboutInput(const std::string& text) {
  std::cerr << text;
  std::cerr.flush();
  Kept.push_back(text);
}

void RepeatInputWarnings(std::ostream& out) {
  if (Kept.empty()) return;
  out << "# " << Kept.size() << (Kept.size() == 1 ? " warning" : " warnings")
      << " about the input, repeated from the start of the run:\n";
  for (const std::string& text : Kept) out << text;
  out.flush();
}
