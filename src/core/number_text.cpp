#include "core/number_text.h"

#include <cstring>

void NumberText::SkipSpace() {
  for (; At < End && IsSpace(*At); ++At)
    if (*At == '\n') ++CurrentLine;
}

bool NumberText::SkipLine() {
  // Nothing past End is searched; without a newline the cursor stays put.
  const void* newline = std::memchr(At, '\n', static_cast<std::size_t>(End - At));
  if (!newline) return false;
  At = static_cast<const char*>(newline) + 1;
  ++CurrentLine;
  return true;
}

std::string_view NumberText::Word() {
  SkipSpace();
  const char* token = At;
  while (At < End && !IsSpace(*At)) ++At;
  Last = std::string_view(token, static_cast<std::size_t>(At - token));
  return Last;
}

std::string Fixed6(double value) {
  char text[400];
  // 400 characters hold any double in fixed notation with six decimals, which is up to 309 integer
  // digits.
  auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}
