/*
 * Reads whitespace-separated words straight from the stream buffer, skipping '#' comments and
 * counting newlines, and keeps each word as the last word. The number readers read into that word
 * and pass it to ParseNumber or ParseInteger, which drop one leading '+' and require from_chars to
 * consume the whole text.
 */
#include "config/tokens.h"

#include <charconv>
#include <locale>
#include <sstream>

namespace {
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

TokenReader::TokenReader(std::istream& in) : in_(in) {
  in_.imbue(std::locale::classic());
  // A byte-order mark that an editor wrote before the first word is no part of it.
  const std::streampos start = in_.tellg();
  char mark[3] = {0, 0, 0};
  // A short read, or first bytes that are not the mark, clears the failure the read set and puts
  // the stream back where it stood.
  if (!in_.read(mark, 3) || mark[0] != '\xEF' || mark[1] != '\xBB' || mark[2] != '\xBF') {
    in_.clear();
    in_.seekg(start);
  }
}

bool TokenReader::Next(std::string& word) {
  word.clear();
  std::streambuf& text = *in_.rdbuf();
  using Traits = std::streambuf::traits_type;
  int c = text.sgetc();
  // sgetc peeks without consuming. A comment is skipped up to its newline, which the next test
  // then counts as a line break.
  for (;; c = text.snextc()) {
    if (c == Traits::eof()) break;
    if (c == '#') {
      while (c != Traits::eof() && c != '\n') c = text.snextc();
      if (c == Traits::eof()) break;
    }
    if (!IsSpace(c)) break;
    if (c == '\n') ++position_;
  }
  line_ = position_;
  // A '#' ends a word, so 'a#b' yields 'a', and the next call skips '#b' as a comment.
  for (; c != Traits::eof() && !IsSpace(c) && c != '#'; c = text.snextc())
    word += static_cast<char>(c);
  if (c == Traits::eof()) ended_ = true;
  // The number readers pass last_ itself as the word, so the copy is skipped then.
  if (&word != &last_) last_ = word;
  return !word.empty();
}

bool TokenReader::AtEnd() const { return ended_; }

ReadResult TokenReader::NextNumber(double& value) {
  double number;
  if (!Next(last_) || !ParseNumber(last_, number)) return ReadResult::Unreadable;
  value = number;
  return ReadResult::Ok;
}

ReadResult TokenReader::NextInteger(std::int32_t& value) {
  if (!Next(last_)) return ReadResult::Unreadable;
  std::int32_t number;
  if (!ParseInteger(last_, number)) {
    double wide;
    // Well-formed digits beyond 32 bits are a range error, not a syntax error.
    bool digits = last_.find_first_not_of("+-0123456789") == std::string::npos;
    // For example, 3000000000 is all digits and parses as a double, so it gives OutOfRange; 1e10
    // holds an 'e', so it gives Unreadable.
    return digits && ParseNumber(last_, wide) ? ReadResult::OutOfRange : ReadResult::Unreadable;
  }
  value = number;
  return ReadResult::Ok;
}

ReadResult TokenReader::NextTruncated(std::int32_t& value) {
  double number;
  if (NextNumber(number) != ReadResult::Ok) return ReadResult::Unreadable;
  return TruncateToInteger(number, value) ? ReadResult::Ok : ReadResult::OutOfRange;
}

namespace {
// The word without one leading '+', which formatted stream input accepts and
// from_chars does not; a sign must be followed by the number itself.
std::string_view Unsigned(const std::string& word) {
  std::string_view text(word);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // '++5' and '+-5' become empty and are refused by both parsers.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
  }
  return text;
}
}  // namespace

bool ParseNumber(const std::string& word, double& value) {
  std::string_view text = Unsigned(word);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // A digit or the decimal point must come first: no "inf", "nan" or second sign.
  if (digits.empty() ||
      !(digits.front() == '.' || (digits.front() >= '0' && digits.front() <= '9')))
    return false;
  double number;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
  // '1.5x' leaves characters unread and fails; a value beyond the range of doubles gives an error
  // code.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = number;
  return true;
}

bool ParseInteger(const std::string& word, std::int32_t& value) {
  std::string_view text = Unsigned(word);
  if (text.empty()) return false;
  std::int32_t number;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, 10);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = number;
  return true;
}

bool TruncateToInteger(double number, std::int32_t& value) {
  // The bounds lie one past the 32-bit range so that truncation toward zero still fits:
  // -2147483648.9 becomes -2147483648, and a NaN fails both comparisons.
  if (!(number > -2147483649.0 && number < 2147483648.0)) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

std::string MessageNumber(double number) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << number;
  return text.str();
}

std::string Printable(const std::string& word) {
  std::string text = word;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}
