#include "core/number_writer.h"

void AppendNumber(std::string& text, double value, std::chars_format notation, int precision,
                  std::size_t width) {
  // Enough for any double in fixed-point notation (309 digits before the point) at a
  // precision of up to 100.
  char digits[512];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value, notation, precision).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) text.append(width - length, ' ');
  text.append(digits, end);
}
