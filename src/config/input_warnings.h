// The warnings about the input file, kept as they are written so that the master can
// show them again together after its last case, when the per-ion lines of the run have
// long scrolled them away.
#pragma once

#include <iosfwd>
#include <string>

// Writes the warning (one or more whole lines) on the error stream and keeps it.
void WarnAboutInput(const std::string& text);

// Writes a line with the count of the kept warnings and then each of them again;
// nothing when there is none.
void RepeatInputWarnings(std::ostream& out);
