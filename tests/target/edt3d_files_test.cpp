/*
 * Checks the files of the 3D density table EDT. The binary .lit file is a 301-byte header (text, a
 * NUL, space padding, and a newline at byte 300) followed by the values as little-endian doubles.
 * The cases cover exact round trips, long paths, text tables converted to binary, the binary form
 * winning when both exist, missing and invalid tables returning 1 so they are computed again,
 * fatal text and write errors, and concurrent writers.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/checksum.h"
#include "target/edt3d.h"
#include "target/target_support.h"

namespace fs = std::filesystem;

namespace {
// A 4 × 3 × 2 grid with edges 2.5, 3.0 and 3.5; every value is a short binary fraction, at most
// 4.375 times the scale, so it survives the text form unchanged.
EDT SmallTable(double scale = 1.0) {
  EDT table;
  table.Allocate(2.5, 3.0, 3.5, 4, 3, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) table.Set(i, j, k, scale * (0.125 + i + 0.5 * j + 0.25 * k));
  return table;
}

// Compares geometry, strides and size, then the raw bytes of the values.
void ExpectSameTable(const EDT& a, const EDT& b) {
  EXPECT_EQ(a.Lx, b.Lx);
  EXPECT_EQ(a.Ly, b.Ly);
  EXPECT_EQ(a.Lz, b.Lz);
  ASSERT_EQ(a.Nx, b.Nx);
  ASSERT_EQ(a.Ny, b.Ny);
  ASSERT_EQ(a.Nz, b.Nz);
  EXPECT_EQ(a.StrideI, b.StrideI);
  EXPECT_EQ(a.StrideJ, b.StrideJ);
  ASSERT_EQ(a.Bytes, b.Bytes);
  EXPECT_EQ(std::memcmp(a.Data.get(), b.Data.get(), a.Bytes), 0);
}

// Counts every entry of the directory, tables and leftovers alike.
int Entries(const std::string& dir) {
  return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
}  // namespace

TEST(EDTFiles, BinaryHeaderLayoutAndLittleEndianBody) {
  ScopedTableDirectory dir;
  testing::internal::CaptureStderr();
  SmallTable().SaveBinTable3D(dir.Path() + "T");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# Binary 3D density table written (" + dir.Path() + "T.lit)\n");
  const std::string file = ReadFile(dir.Path() + "T.lit");
  // 301 header bytes plus 8 for each of the 24 values.
  ASSERT_EQ(file.size(), 301u + 8 * 24);
  // The checksum of the values follows the point counts on their line.
  const EDT table = SmallTable();
  char checksum[17];
  // The checksum is written as 16 lowercase hex digits.
  std::snprintf(checksum, sizeof(checksum), "%016llx",
                static_cast<unsigned long long>(TableChecksum({table.Data.get(), 24})));
  const std::string text = " EDT File ( " + dir.Path() +
                           "T.lit ) \n  LADO (A)   N_POINTS\n 2.500000 4\n 3.000000 3\n 3.500000 2 "
                           "checksum " +
                           checksum + " ";
  EXPECT_EQ(file.substr(0, text.size()), text);
  // The text ends in a NUL, spaces pad it to byte 299, and byte 300 is the newline.
  EXPECT_EQ(file[text.size()], '\0');
  EXPECT_EQ(file.substr(text.size() + 1, 299 - text.size()), std::string(299 - text.size(), ' '));
  EXPECT_EQ(file[300], '\n');
  // The first value, 0.125, is 0x3FC0000000000000, least significant byte first.
  EXPECT_EQ(file.substr(301, 8), std::string("\0\0\0\0\0\0\xC0\x3F", 8));
}

TEST(EDTFiles, BinaryRoundTripIsByteExact) {
  ScopedTableDirectory dir;
  const EDT original = SmallTable();
  original.SaveBinTable3D(dir.Path() + "T");
  EDT read;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read.ReadTable3D("T", 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# 3D binary density table read\n#\t(" + dir.Path() + "T.lit) 192/192\n");
  ExpectSameTable(read, original);
  const std::string first = ReadFile(dir.Path() + "T.lit");
  read.SaveBinTable3D(dir.Path() + "T");
  // Saving what was read rewrites the same bytes, checksum included.
  EXPECT_EQ(ReadFile(dir.Path() + "T.lit"), first);
}

TEST(EDTFiles, ALongDirectoryKeepsTheTailOfThePathInTheHeader) {
  ScopedTableDirectory dir;
  // Two 150-character components push the path past the header's 300 bytes.
  const std::string deep = dir.Path() + std::string(150, 'd') + "/" + std::string(150, 'e') + "/";
  fs::create_directories(deep);
  const EDT original = SmallTable();
  testing::internal::CaptureStderr();
  original.SaveBinTable3D(deep + "T");
  testing::internal::GetCapturedStderr();
  const std::string file = ReadFile(deep + "T.lit");
  ASSERT_EQ(file.size(), 301u + 8 * 24);
  const char* zero = static_cast<const char*>(std::memchr(file.data(), '\0', 301));
  ASSERT_NE(zero, nullptr);
  // The header still ends within 299 bytes and keeps the tail of the path.
  EXPECT_LE(zero - file.data(), 299);
  EXPECT_NE(file.find("eeee/T.lit ) \n"), std::string::npos);
  EXPECT_EQ(file[300], '\n');
  // EDTDIR points the read at the deep directory.
  setenv("EDTDIR", deep.c_str(), 1);
  EDT read;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read.ReadTable3D("T", 1), 0);
  testing::internal::GetCapturedStderr();
  ExpectSameTable(read, original);
}

TEST(EDTFiles, TextTableIsReadAndSavedAsBinary) {
  ScopedTableDirectory dir;
  const EDT original = SmallTable();
  testing::internal::CaptureStderr();
  original.SaveASCIITable3D(dir.Path() + "T");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# ASCII 3D density table written (" + dir.Path() + "T)\n");
  const std::string text = ReadFile(dir.Path() + "T");
  // The text form keeps the path as given, a "for ?" title, and each edge with its point count on
  // its own line.
  EXPECT_EQ(text.substr(0, text.find("0.125")),
            " EDT File (" + dir.Path() + "T) for ?\n  LADO (A)   N_POINTS\n2.5 4\n3 3\n3.5 2\n");
  EDT read;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read.ReadTable3D("T", 1), 0);
  // Reading the text form saves it at once as T.lit beside it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# 3D ASCII density table read\n\t(" + dir.Path() + "T)\n" +
                "# Binary 3D density table written (" + dir.Path() + "T.lit)\n");
  ExpectSameTable(read, original);  // every value has fewer than six digits
  const std::string lead = " EDT File ( " + dir.Path() + "T.lit ) \n";
  EXPECT_EQ(ReadFile(dir.Path() + "T.lit").substr(0, lead.size()), lead);
}

TEST(EDTFiles, BothFormsPresentReadsTheBinaryOne) {
  ScopedTableDirectory dir;
  // Scales 1 and 2 make the two forms differ, so the comparison shows which one was read.
  SmallTable(1.0).SaveBinTable3D(dir.Path() + "T");
  SmallTable(2.0).SaveASCIITable3D(dir.Path() + "T");
  EDT read;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read.ReadTable3D("T", 1), 0);
  testing::internal::GetCapturedStderr();
  ExpectSameTable(read, SmallTable(1.0));
}

TEST(EDTFiles, NoTableReturnsOneAndLeavesTheRecordAlone) {
  ScopedTableDirectory dir;
  EDT read = SmallTable();
  // Keeps the grid pointer to show that a missing table leaves the grid in place.
  const auto grid = read.Data;
  testing::internal::CaptureStderr();
  // A result of 1 means there is no table and the caller computes it.
  EXPECT_EQ(read.ReadTable3D("Missing", 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# EDT::ReadTable3D, no table " + dir.Path() + "Missing.lit yet: it is computed\n");
  EXPECT_EQ(read.Data, grid);
  EXPECT_EQ(read.Nx, 4);
}

// The file of the table, saved with the checksum of its values.
std::string Saved(const ScopedTableDirectory& dir, const EDT& table) {
  testing::internal::CaptureStderr();
  table.SaveBinTable3D(dir.Path() + "Saved");
  testing::internal::GetCapturedStderr();
  return ReadFile(dir.Path() + "Saved.lit");
}

TEST(EDTFiles, AnInvalidBinaryTableIsTreatedAsMissing) {
  ScopedTableDirectory dir;
  const std::string good = Saved(dir, SmallTable());
  std::string badChecksum = good;
  // The offset of 9 skips "checksum "; flipping the first hex digit breaks only the checksum.
  const std::size_t digits = badChecksum.find("checksum ") + 9;
  badChecksum[digits] = badChecksum[digits] == '0' ? '1' : '0';
  std::string noChecksum = good;
  // The 26 bytes are the word, its 16 digits, and the space after them.
  noChecksum.replace(noChecksum.find("checksum "), 26, std::string(26, ' '));
  // Damaged values of the right size: scaled, zero-filled, random bytes.
  std::string scaled = good.substr(0, 301) + Saved(dir, SmallTable(2.0)).substr(301);
  std::string zeroBody = good.substr(0, 301) + std::string(8 * 24, '\0');
  std::string randomBytes = good;
  for (std::size_t n = 0; n < randomBytes.size(); ++n)
    randomBytes[n] = static_cast<char>((n * 2654435761u) >> 13);
  std::string zeroFilled(good.size(), '\0');
  // Values that no density has, with a checksum that matches them.
  EDT nonFinite = SmallTable(), negative = SmallTable(), huge = SmallTable();
  nonFinite.Data[5] = std::nan("");
  negative.Data[7] = -0.5;
  huge.Data[23] = 1e300;
  std::string badHeader = good;
  // The first occurrence is the x point count, so Nx 4 becomes 1.
  badHeader.replace(badHeader.find(" 4\n"), 3, " 1\n");  // Nx = 1
  std::string wrongSize = good;
  // Nx 5 announces 5 · 3 · 2 = 30 values, 48 bytes more than the 24 held.
  wrongSize.replace(wrongSize.find(" 4\n"), 3, " 5\n");  // announces more than it holds
  std::string notANumber = good;
  notANumber.replace(notANumber.find("2.500000"), 8, "2.5x0000");
  std::string noNewline = good;
  noNewline[300] = ' ';
  const struct {
    std::string contents, reason;
  } cases[] = {
      {good.substr(0, 200), "shorter than its header"},
      {good.substr(0, good.size() - 8), "its size"},
      {good + "x", "its size"},
      {badHeader, "at least 2 grid points"},
      {wrongSize, "its size"},
      {notANumber, "edge lengths and point counts"},
      {noNewline, "does not end at byte 300"},
      {badChecksum, "do not match the checksum"},
      {noChecksum, "holds no checksum"},
      {scaled, "do not match the checksum"},
      {zeroBody, "do not match the checksum"},
      {randomBytes, "its header"},
      {zeroFilled, "its header"},
      {Saved(dir, nonFinite), "value 5 is nan, not an electron density"},
      {Saved(dir, negative), "value 7 is -0.5, not an electron density"},
      {Saved(dir, huge), "value 23 is 1e+300, not an electron density"},
  };
  // Every invalid file gives 1, a warning naming the reason, and no allocated grid.
  for (const auto& [contents, reason] : cases) {
    dir.Write("T.lit", contents);
    EDT read;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read.ReadTable3D("T", 1), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind from 0 tests that the warning opens the output.
    EXPECT_EQ(said.rfind(
                  "# Warning: EDT::ReadTable3D, " + dir.Path() + "T.lit is not a valid table (", 0),
              0u)
        << said;
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    EXPECT_NE(said.find("); it is replaced\n"), std::string::npos) << said;
    EXPECT_EQ(read.Data, nullptr);
  }
}

TEST(EDTFilesDeathTest, ABadTextTableIsAnErrorAndIsNotSaved) {
  ScopedTableDirectory dir;
  // The head announces 2 × 2 × 2 = 8 values with edges of 2.
  const std::string head = " EDT File (T) for ?\n  LADO (A)   N_POINTS\n2 2\n2 2\n2 2\n";
  const struct {
    std::string contents, reason;
  } cases[] = {
      {head + "1 2 3 4 5 6 7\n", "fewer values than announced"},
      {head + "1 2 3 4 5 6 7 8 9\n", "more values than announced"},
      {head + "1 2 3 4 5 6 7 8x\n", "one is not a number"},
      {head + "1 2 3 nan 5 6 7 8\n", "one is not a number"},
      {" EDT File (T) for ?\n  LADO (A)   N_POINTS\n2 1\n2 2\n2 2\n1 2 3 4\n",
       "at least 2 grid points"},
      {" EDT File (T) for ?\n  LADO (A)   N_POINTS\n-2 2\n2 2\n2 2\n1 2 3 4 5 6 7 8\n", "positive"},
      {" EDT File (T) for ?\n", "two title lines"},
  };
  for (const auto& c : cases) {
    dir.Write("T", c.contents);
    EDT read;
    EXPECT_EXIT(read.ReadTable3D("T", 1), testing::ExitedWithCode(300 % 256),
                "# Error: EDT::ReadTable3D, bad text table " + dir.Path() + "T: .*" + c.reason);
    // A rejected text table leaves no binary copy behind.
    EXPECT_FALSE(fs::exists(dir.Path() + "T.lit"));
  }
}

// As root a read-only mode does not stop a write: a missing directory and a regular file
// standing where a directory should be make the table directory unwritable.
TEST(EDTFilesDeathTest, AnUnwritableTableEndsWith301NamingPathAndReason) {
  ScopedTableDirectory dir;
  dir.Write("plain", "");
  const EDT table = SmallTable();
  // The message ends with the system's error text for the failed write.
  EXPECT_EXIT(table.SaveBinTable3D(dir.Path() + "no/such/T"), testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + dir.Path() +
                  "no/such/T.lit: No such file or directory\n");
  EXPECT_EXIT(table.SaveBinTable3D(dir.Path() + "plain/T"), testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + dir.Path() + "plain/T.lit: Not a directory\n");
  // The text form fails the same way under its own name.
  EXPECT_EXIT(table.SaveASCIITable3D(dir.Path() + "plain/T"), testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + dir.Path() + "plain/T: Not a directory\n");
}

TEST(EDTFiles, ConcurrentWritersLeaveOneCompleteFileAndNoTemporaries) {
  ScopedTableDirectory dir;
  EDT table;
  // 64³ = 262144 values, 2 MiB of data, so the writers' saves are likely to overlap in time.
  table.Allocate(5.431, 5.431, 5.431, 64, 64, 64);
  for (int n = 0; n < 64 * 64 * 64; ++n) table.Data[n] = 0.001 * n;
  const int writers = 4;
  // Four processes each save the table five times under the same name.
  for (int w = 0; w < writers; ++w) {
    if (fork() == 0) {
      // Children silence their reports and leave with _exit, which skips exit handlers and does
      // not flush stdio buffers inherited from the test process.
      std::freopen("/dev/null", "w", stderr);
      for (int round = 0; round < 5; ++round) table.SaveBinTable3D(dir.Path() + "Shared");
      _exit(0);
    }
  }
  for (int w = 0; w < writers; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // One entry: the table itself, with no temporary left by any writer.
  EXPECT_EQ(Entries(dir.Path()), 1);
  EDT read;
  testing::internal::CaptureStderr();
  // The surviving file reads back as one complete table.
  ASSERT_EQ(read.ReadTable3D("Shared", 1), 0);
  testing::internal::GetCapturedStderr();
  ExpectSameTable(read, table);
}
