/*
 * Checks the FNV-1a checksums over the raw bytes of a table of doubles, over a byte string and
 * over a file's contents. Also checks the 16-digit lowercase hex form used to show them. Because
 * the hash runs over raw bytes, any change in value, order or bit pattern must change the result.
 */
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

TEST(TableChecksum, IsFnv1aOverTheRawBytes) {
  // With no bytes nothing is mixed in, so the empty table yields the starting value unchanged.
  EXPECT_EQ(TableChecksum({}), 14695981039346656037ull);
  // The bytes of 1.0 (little-endian 00 .. 00 f0 3f) hashed one by one.
  std::uint64_t expected = 14695981039346656037ull;
  const double one = 1.0;
  unsigned char bytes[8];
  std::memcpy(bytes, &one, 8);
  // Each byte is XORed in and then multiplied, and unsigned arithmetic wraps the product modulo
  // 2^64.
  for (unsigned char byte : bytes) expected = (expected ^ byte) * 1099511628211ull;
  const std::vector<double> values{1.0};
  EXPECT_EQ(TableChecksum(values), expected);
}

TEST(TableChecksum, TellsDamagedTablesFromTheOriginal) {
  const std::vector<double> table{0.5, 1.25, -3.0, 7.0e-3, 42.0};
  const std::uint64_t original = TableChecksum(table);
  // Four damaged copies: two values swapped, all doubled, all zeroed, and one low mantissa bit
  // flipped in the fourth value.
  std::vector<double> swapped = table, scaled = table, zeroed(table.size(), 0.0), flipped = table;
  std::swap(swapped[1], swapped[2]);
  for (double& value : scaled) value *= 2.0;
  std::uint64_t bits;
  std::memcpy(&bits, &flipped[3], 8);
  bits ^= 1;
  std::memcpy(&flipped[3], &bits, 8);
  for (const auto& damaged : {swapped, scaled, zeroed, flipped})
    EXPECT_NE(TableChecksum(damaged), original);
  // 0.0 and -0.0 are equal under == but differ in their sign bit, so their checksums must differ.
  EXPECT_NE(TableChecksum(std::vector<double>{0.0}), TableChecksum(std::vector<double>{-0.0}));
}

TEST(BytesChecksum, IsFnv1aAndFilesHashTheirBytes) {
  EXPECT_EQ(BytesChecksum(""), 14695981039346656037ull);
  EXPECT_EQ(BytesChecksum("a"), 0xaf63dc4c8601ec8cull);
  // The hex form keeps all 16 digits in lowercase.
  EXPECT_EQ(ChecksumHex(0xaf63dc4c8601ec8cull), "af63dc4c8601ec8c");
  const std::string path = testing::TempDir() + "kestrane-checksum-file";
  const std::string contents(200000, 'x');
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::fclose(file);
  std::uint64_t checksum = 0;
  EXPECT_TRUE(FileChecksum(path, checksum));
  // The file's checksum must equal that of the same bytes held in memory.
  EXPECT_EQ(checksum, BytesChecksum(contents));
  std::remove(path.c_str());
  // Once the file is gone FileChecksum reports failure instead of a value.
  EXPECT_FALSE(FileChecksum(path, checksum));
}
