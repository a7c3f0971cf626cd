/*
 * Formats printf-style into a stack buffer first, and formats a second time straight into the
 * string only when the text does not fit.
 */
#include "core/format.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
  char small[256];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf consumes the argument list, so a copy is kept for the second pass.
  va_copy(again, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, arguments);
  va_end(arguments);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else {
    text.resize(static_cast<std::size_t>(length));
    // size()+1 lets the terminating zero land in the string's own terminator slot.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}
