// Token source of the input reader: whitespace-separated words of a text stream, with
// "#" comments and a leading UTF-8 byte-order mark left out and the line of every word
// counted, and the conversions of a word into a number in the classic "C" format
// whatever the environment's locale says.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

enum class ReadResult { Ok, Unreadable, OutOfRange };

class TokenReader {
 public:
  // Skips a UTF-8 byte-order mark at the start of the stream.
  explicit TokenReader(std::istream& in);

  // The next word, also kept as LastWord(); false (and an empty word) when nothing is
  // left. Words are separated by white space (a CR of a CRLF line end included); a "#"
  // starts a comment that runs to the end of its line, also within a word.
  bool Next(std::string& word);
  // True once the stream has been read to its end.
  bool AtEnd() const;
  // The line (from 1) of the last word read; at the end of the text, the last line.
  int Line() const { return line_; }

  // The next word as a number (double) or integer (decimal, optional sign): Unreadable
  // when the word is missing or is not entirely such a number (a double beyond the
  // range of doubles included), OutOfRange when an integer does not fit 32 bits. The
  // value is changed only on Ok.
  ReadResult NextNumber(double& value);
  ReadResult NextInteger(std::int32_t& value);
  // A number truncated toward zero into a 32-bit integer.
  ReadResult NextTruncated(std::int32_t& value);
  const std::string& LastWord() const { return last_; }

 private:
  std::istream& in_;
  std::string last_;
  int line_ = 1;      // of the last word read
  int position_ = 1;  // of the next character
  bool ended_ = false;
};

// A whole word as a finite double: optional sign, digits with an optional fraction and
// an optional exponent. No "nan", "inf", hexadecimal or out-of-range values.
bool ParseNumber(const std::string& word, double& value);
// A whole word as a 32-bit integer: optional sign and decimal digits.
bool ParseInteger(const std::string& word, std::int32_t& value);
// A finite number truncated toward zero into a 32-bit integer; false when it does not fit.
bool TruncateToInteger(double number, std::int32_t& value);
// The word as it may be quoted in a message: every control byte shown as "?".
std::string Printable(const std::string& word);
// A number as the default stream format writes it, in the classic format (messages).
std::string MessageNumber(double number);
