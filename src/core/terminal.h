// ANSI (ECMA-48) control sequences of the terminal output, the two verdicts that
// follow the cursor-to-column-70 sequence, and the number notation of the standard
// output. The sequences are written only while colours are on for the stream they go
// to: a file or a pipe gets the plain text.
#pragma once

#include <iosfwd>
#include <string_view>

namespace Terminal {
// A control sequence, written only to a stream whose colours are on.
struct Attribute {
  const char* Sequence;
};
// A verdict word (its leading blank included) in its colour and bold at column 70,
// then reset; the word alone where colours are off.
struct Verdict {
  const char* Word;
  Attribute Colour;
};

inline constexpr Attribute Reset{"\x1b[0m"};
inline constexpr Attribute Bold{"\x1b[1m"};
inline constexpr Attribute Red{"\x1b[31m"};
inline constexpr Attribute Green{"\x1b[32m"};
inline constexpr Attribute Blue{"\x1b[34m"};
inline constexpr Attribute Column70{"\x1b[70G"};
inline constexpr Attribute ClearScreen{"\x1b[H\x1b[2J"};
inline constexpr Verdict Correct{" CORRECT", Green};
inline constexpr Verdict Error{" ERROR", Red};

// Colours on for the standard output and the error stream each when it is a terminal.
// Until this is called (and in every process that does not call it) they are off.
void UseColoursOnTerminals();
}  // namespace Terminal

// The standard output's colours go with std::cout, the error stream's with std::cerr
// and std::clog; any other stream (a string being built) gets no sequences.
std::ostream& operator<<(std::ostream& out, Terminal::Attribute attribute);
// The attribute's sequence when the stream's colours are on, else nothing: for a line
// built as text before it goes to the stream.
std::string_view SequenceFor(const std::ostream& out, Terminal::Attribute attribute);
std::ostream& operator<<(std::ostream& out, Terminal::Verdict verdict);

// Set once a case end has switched the standard output to the general notation; the
// case set-up then keeps it and only sets the precision.
extern bool StandardOutputGeneral;
