// The checksum every table cache keeps of its values, so that a damaged file of the
// right size (random, zero-filled or scaled bytes) is told from the table it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// FNV-1a (64 bits) over the raw bytes of the doubles, in memory order.
std::uint64_t TableChecksum(std::span<const double> values);

// What a reader checks of a table's values, found in one pass over them: their checksum
// and the first value outside the range the table can hold.
struct TableScan {
  std::uint64_t Checksum;
  // Position of the first value not within [lowest, highest] (a NaN is never within);
  // the number of values when every one is.
  std::size_t FirstOutside;
};
TableScan ScanTable(std::span<const double> values, double lowest, double highest);

// FNV-1a (64 bits) over bytes: what a file (an input, a radial density, an executable)
// held when it was read.
std::uint64_t BytesChecksum(std::string_view bytes);
// The checksum of the file's bytes; false when it cannot be read whole.
bool FileChecksum(const std::string& path, std::uint64_t& checksum);
// A checksum as 16 hexadecimal digits.
std::string ChecksumHex(std::uint64_t checksum);
