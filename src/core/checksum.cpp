#include "core/checksum.h"

#include <cstring>

namespace {
constexpr std::uint64_t OffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t Prime = 1099511628211ull;

// The hash after the eight bytes of one value.
inline std::uint64_t Mix(std::uint64_t hash, double value) {
  unsigned char bytes[sizeof(double)];
  std::memcpy(bytes, &value, sizeof(double));
  for (unsigned char byte : bytes) hash = (hash ^ byte) * Prime;
  return hash;
}
}  // namespace

std::uint64_t TableChecksum(std::span<const double> values) {
  std::uint64_t hash = OffsetBasis;
  for (double value : values) hash = Mix(hash, value);
  return hash;
}

TableScan ScanTable(std::span<const double> values, double lowest, double highest) {
  // The range test costs nothing beside the hash, whose multiplications follow one
  // another: one pass reads the values once.
  std::uint64_t hash = OffsetBasis;
  std::size_t firstOutside = values.size();
  for (std::size_t n = 0; n < values.size(); ++n) {
    const double value = values[n];
    hash = Mix(hash, value);
    if (!(value >= lowest && value <= highest) && firstOutside == values.size()) firstOutside = n;
  }
  return {hash, firstOutside};
}
