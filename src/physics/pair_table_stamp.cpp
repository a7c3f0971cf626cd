/*
 * Writes and reads the method-and-checksum stamp of a pair table header, and checksums a table's
 * text form. StampPairTable puts the key=value text into the header at the caller's offset.
 * ReadPairTableStamp finds that text after the header's first NUL and takes each field with Field.
 * ChecksumOfTableText gives the sum to compare with the stamped one.
 */
#include "physics/pair_table_stamp.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/checksum.h"
#include "core/fatal.h"
#include "physics/indexes.h"

namespace {
constexpr char MethodKey[] = "method=";
constexpr char SumKey[] = "sum=";

// The text between the key and the next ';' of the stamp, false when the key is absent.
bool Field(const std::string& stamp, const char* key, std::string& value) {
  // The key's first occurrence counts, so "method=x;sum=0123456789abcdef;" gives
  // "0123456789abcdef" for "sum=". A key with no ';' after it counts as absent.
  const std::size_t start = stamp.find(key);
  if (start == std::string::npos) return false;
  const std::size_t from = start + std::strlen(key);
  const std::size_t end = stamp.find(';', from);
  if (end == std::string::npos) return false;
  value = stamp.substr(from, end - from);
  return true;
}
}  // namespace

void StampPairTable(char* header, int offset, std::uint64_t sum) {
  char text[160];
  const int length = std::snprintf(text, sizeof text, "%s%s;%s%016" PRIx64 ";", MethodKey,
                                   PairTableMethod, SumKey, sum);
  // The text and its NUL must end before byte 198 of the header.
  Assert(length > 0 && offset + length + 1 < 199);
  std::memcpy(header + offset, text, std::size_t(length) + 1);
}

PairTableStamp ReadPairTableStamp(const char* header, int size) {
  PairTableStamp stamp;
  const char* end = header + size;
  const char* first = static_cast<const char*>(std::memchr(header, '\0', std::size_t(size)));
  if (!first) return stamp;
  const char* text = first + 1;
  const char* textEnd = static_cast<const char*>(std::memchr(text, '\0', std::size_t(end - text)));
  const std::string stampText(text, textEnd ? textEnd : end);
  if (!Field(stampText, MethodKey, stamp.Method)) return stamp;
  std::string sum;
  // HasSum is set only when exactly 16 hexadecimal digits parse to the end of the field.
  if (Field(stampText, SumKey, sum) && sum.size() == 16) {
    const auto [rest, error] = std::from_chars(sum.data(), sum.data() + 16, stamp.Sum, 16);
    stamp.HasSum = error == std::errc() && rest == sum.data() + 16;
  }
  return stamp;
}

std::uint64_t ChecksumOfTableText(const std::string& text) {
  std::vector<double> values;
  values.reserve(PairTableValues);
  const char* at = text.data();
  const char* end = at + text.size();
  for (;;) {
    while (at != end && (*at == ' ' || *at == '\n')) ++at;
    if (at == end) break;
    double value;
    const auto [next, error] = std::from_chars(at, end, value);
    Assert(error == std::errc());
    values.push_back(value);
    at = next;
  }
  return TableChecksum(values);
}
