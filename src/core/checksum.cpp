/*
 * Computes 64-bit FNV-1a hashes: starting from the offset basis, each byte is XORed into the hash,
 * which is then multiplied by the prime. Doubles, byte strings and whole files go through the same
 * step, so a span of doubles hashes like BytesChecksum of their bytes in memory order.
 */
#include "core/checksum.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {
constexpr std::uint64_t OffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t Prime = 1099511628211ull;

inline std::uint64_t MixBytes(std::uint64_t hash, const char* bytes, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n)
    hash = (hash ^ static_cast<unsigned char>(bytes[n])) * Prime;
  return hash;
}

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
    // The negated test counts a NaN as outside; only the first such position is kept, while the
    // hash still covers every value.
    if (!(value >= lowest && value <= highest) && firstOutside == values.size()) firstOutside = n;
  }
  return {hash, firstOutside};
}

std::uint64_t BytesChecksum(std::string_view bytes) {
  return MixBytes(OffsetBasis, bytes.data(), bytes.size());
}

bool FileChecksum(const std::string& path, std::uint64_t& checksum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::uint64_t hash = OffsetBasis;
  char chunk[65536];
  // The last read is short and fails, yet gcount still holds its bytes, which are mixed before the
  // loop stops.
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
    hash = MixBytes(hash, chunk, static_cast<std::size_t>(in.gcount()));
  // Only a read error makes this fail; reaching the end of the file does not.
  if (in.bad()) return false;
  checksum = hash;
  return true;
}

std::string ChecksumHex(std::uint64_t checksum) {
  // Room for sixteen digits and the terminator.
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(checksum));
  return text;
}
