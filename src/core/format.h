// printf-style formatting into a std::string, for the result files and terminal lines
// whose layouts are given as C formats.
#pragma once

#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
