// ANSI (ECMA-48) control sequences of the terminal output, the two verdicts that
// follow the cursor-to-column-70 sequence, and the number notation of the standard
// output.
#pragma once

namespace Terminal {
inline constexpr char Reset[] = "\x1b[0m";
inline constexpr char Bold[] = "\x1b[1m";
inline constexpr char Red[] = "\x1b[31m";
inline constexpr char Green[] = "\x1b[32m";
inline constexpr char Blue[] = "\x1b[34m";
inline constexpr char Column70[] = "\x1b[70G";
inline constexpr char ClearScreen[] = "\x1b[H\x1b[2J";
// " CORRECT" in green and " ERROR" in red, both bold, at column 70, then reset.
inline constexpr char Correct[] = "\x1b[70G\x1b[32m\x1b[1m CORRECT\x1b[0m";
inline constexpr char Error[] = "\x1b[70G\x1b[31m\x1b[1m ERROR\x1b[0m";
}  // namespace Terminal

// Set once a case end has switched the standard output to the general notation; the
// case set-up then keeps it and only sets the precision.
extern bool StandardOutputGeneral;
