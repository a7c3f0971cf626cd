#include "core/checksum.h"

#include <cstring>

std::uint64_t TableChecksum(std::span<const double> values) {
  constexpr std::uint64_t offsetBasis = 14695981039346656037ull;
  constexpr std::uint64_t prime = 1099511628211ull;
  std::uint64_t hash = offsetBasis;
  for (double value : values) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof(double));
    for (unsigned char byte : bytes) hash = (hash ^ byte) * prime;
  }
  return hash;
}
