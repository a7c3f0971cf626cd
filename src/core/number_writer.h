// Text of numbers built in memory, character for character as an output stream in the
// classic locale writes them, for the result files and terminal lines written many
// times a second: std::to_chars gives the same digits several times faster than the
// stream's formatting.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

// Appends the value as a stream in the given notation and precision writes it ("%.*g"
// for the general notation, a stream's default; "%.*f" for fixed, "%.*e" for
// scientific; a precision of at most 100), after as many blanks as bring it to `width`
// characters.
void AppendNumber(std::string& text, double value,
                  std::chars_format notation = std::chars_format::general, int precision = 6,
                  std::size_t width = 0);

// Appends the integer after as many blanks as bring it to `width` characters.
template <std::integral T>
void AppendInteger(std::string& text, T value, std::size_t width = 0) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) text.append(width - length, ' ');
  text.append(digits, end);
}

// The integers that a stream writes as numbers (not the one-byte types: characters).
template <class T>
concept WideInteger = std::integral<T> && sizeof(T) > 1;

// A stream's `<<` into a string: doubles (and floats) in the default format of six
// significant digits, integers and text as they are.
class NumberWriter {
 public:
  NumberWriter& operator<<(double value) {
    AppendNumber(Text, value);
    return *this;
  }
  template <WideInteger T>
  NumberWriter& operator<<(T value) {
    AppendInteger(Text, value);
    return *this;
  }
  NumberWriter& operator<<(char c) {
    Text += c;
    return *this;
  }
  NumberWriter& operator<<(std::string_view text) {
    Text += text;
    return *this;
  }

  std::string Text;
};
