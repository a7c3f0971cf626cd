// A cursor over text that reads whitespace-separated tokens and parses numbers as a
// whole token, independent of the locale, counting the lines it passes. The table
// readers use it to refuse any token that is not a finite number, naming its line.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

class NumberText {
 public:
  NumberText(const char* begin, const char* end) : At(begin), End(end) {}

  // True when only whitespace is left.
  bool AtEnd() {
    SkipSpace();
    return At == End;
  }
  // Skips every character up to and including the next newline; false when there is
  // none.
  bool SkipLine();
  // The next token; empty at the end of the text.
  std::string_view Word();
  // The next token as a finite number; false at the end of the text (LastWord() empty)
  // or when the token is not such a number as a whole (LastWord() holds it).
  template <class T>
  bool Next(T& value) {
    std::string_view token = Word();
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    T parsed;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (error != std::errc() || end != token.data() + token.size()) return false;
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(parsed)) return false;
    }
    value = parsed;
    return true;
  }
  std::string_view LastWord() const { return Last; }
  // The line (from 1) of the last token read.
  int Line() const { return CurrentLine; }

 private:
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  void SkipSpace();

  const char* At;
  const char* End;
  std::string_view Last;
  int CurrentLine = 1;
};

// The value as C's "%f" writes it (six decimals, correctly rounded), without the locale.
std::string Fixed6(double value);
