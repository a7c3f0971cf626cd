// The stamp of a nuclear pair table file: how the table was computed and a checksum of
// its values, kept as text in the file's 200-byte header after the size text and its
// NUL, so that a reader tells a damaged table, or one computed by an earlier method,
// from a good one.
#pragma once

#include <cstdint>
#include <string>

// The method of the tables this build computes; a table stamped otherwise (or not at
// all) was computed by an earlier build and is rebuilt.
constexpr char PairTableMethod[] =
    "2 (velocity Verlet from 5 A, steps of 0.001 A and r/200 near the target atom)";

// Writes "method=<PairTableMethod>;sum=<16 hexadecimal digits>;" and a NUL into the
// header from byte `offset` on; the bytes after it are left as they are.
void StampPairTable(char* header, int offset, std::uint64_t sum);

struct PairTableStamp {
  std::string Method;  // empty when the header has no stamp
  bool HasSum = false;
  std::uint64_t Sum = 0;
};

// The stamp in the first `size` header bytes, found after the first NUL.
PairTableStamp ReadPairTableStamp(const char* header, int size);

// The checksum of the numbers that a reader takes from the text of a table's values
// (whitespace-separated decimal numbers, as the text form holds them).
std::uint64_t ChecksumOfTableText(const std::string& text);
