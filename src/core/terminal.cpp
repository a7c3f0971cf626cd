/*
 * Two flags, set by UseColoursOnTerminals, decide whether a stream gets control sequences. Streams
 * are told apart by address, so only std::cout, std::cerr and std::clog can ever carry them.
 */
#include "core/terminal.h"

#include <unistd.h>

#include <iostream>

bool StandardOutputGeneral = false;

namespace {
bool OutputColours = false;
bool ErrorColours = false;

bool ColoursOn(const std::ostream& out) {
  if (&out == &std::cout) return OutputColours;
  if (&out == &std::cerr || &out == &std::clog) return ErrorColours;
  return false;
}
}  // namespace

void Terminal::UseColoursOnTerminals() {
  OutputColours = isatty(STDOUT_FILENO) == 1;
  ErrorColours = isatty(STDERR_FILENO) == 1;
}

std::ostream& operator<<(std::ostream& out, Terminal::Attribute attribute) {
  return out << SequenceFor(out, attribute);
}

std::string_view SequenceFor(const std::ostream& out, Terminal::Attribute attribute) {
  return ColoursOn(out) ? attribute.Sequence : "";
}

std::ostream& operator<<(std::ostream& out, Terminal::Verdict verdict) {
  using namespace Terminal;
  // With colours off the word keeps its leading blank but gets no column jump, colour or reset.
  if (!ColoursOn(out)) return out << verdict.Word;
  return out << Column70 << verdict.Colour << Bold << verdict.Word << Reset;
}
