/*
 * Checks WriteFileAtomically in both its replacement modes, and TablePath's joining of a directory
 * from an environment variable with a file name. Each check of the writer runs in a fresh
 * directory. Afterwards it counts the entries there, so a leftover temporary file or a damaged old
 * file shows up. A failed write must keep the old contents and report the system's errno.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {
// mkdtemp replaces the X's to create a directory of its own for each call.
fs::path FreshDirectory() {
  char pattern[] = "/tmp/kestrane-files-XXXXXX";
  return fs::path(mkdtemp(pattern));
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

// A lasting file is renamed over the old one, an interim one exchanged with it: both
// must leave the new file whole and nothing else, the old one gone.
class AtomicWrite : public testing::TestWithParam<Replacement> {};

TEST_P(AtomicWrite, WritesRenamesAndLeavesNoTemporary) {
  fs::path dir = FreshDirectory();
  fs::path file = dir / "table.dat";
  EXPECT_TRUE(WriteFileAtomically(
      file, [](std::ostream& out) { return bool(out << "one\n"); }, GetParam()));
  // The reader opened on the first file still reads "one" after the second write, so the new file
  // took the old one's place rather than rewriting it in place.
  std::ifstream reader(file);  // a reader of the old file keeps it whole
  EXPECT_TRUE(WriteFileAtomically(
      file, [](std::ostream& out) { return bool(out << "two\n"); }, GetParam()));
  EXPECT_EQ(Contents(file), "two\n");
  std::string old;
  std::getline(reader, old);
  EXPECT_EQ(old, "one");
  // A single entry means no temporary file survived the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST_P(AtomicWrite, AFailedWriteKeepsTheOldFileAndLeavesNothing) {
  fs::path dir = FreshDirectory();
  fs::path file = dir / "table.dat";
  ASSERT_TRUE(WriteFileAtomically(
      file, [](std::ostream& out) { return bool(out << "old"); }, GetParam()));
  // The writer returns false after writing part of its text, so the whole write must fail and
  // "old" must remain.
  EXPECT_FALSE(WriteFileAtomically(
      file,
      [](std::ostream& out) {
        out << "half";
        return false;
      },
      GetParam()));
  EXPECT_EQ(Contents(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // With the parent directory missing nothing can be created, and errno is left as ENOENT.
  EXPECT_FALSE(WriteFileAtomically(
      dir / "missing" / "x.dat", [](std::ostream&) { return true; }, GetParam()));
  EXPECT_EQ(errno, ENOENT);  // the system's reason, for the caller's message
  // A directory where the file goes stays, with nothing in it.
  fs::create_directory(dir / "blocked.dat");
  EXPECT_FALSE(WriteFileAtomically(
      dir / "blocked.dat", [](std::ostream& out) { return bool(out << "new"); }, GetParam()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir / "blocked.dat"));
  EXPECT_TRUE(fs::is_empty(dir / "blocked.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

TEST_P(AtomicWrite, ConcurrentWritersLeaveOneCompleteFile) {
  fs::path dir = FreshDirectory();
  fs::path file = dir / "shared.dat";
  const std::string line(4096, 'x');
  // Four forked children each replace the file 20 times with 64 lines of 4096 bytes plus a line
  // end. Only a file written whole by one writer has the expected size of 64 × 4097 = 262208
  // bytes.
  for (int child = 0; child < 4; ++child) {
    if (fork() == 0) {
      for (int n = 0; n < 20; ++n)
        WriteFileAtomically(
            file,
            [&](std::ostream& out) {
              for (int k = 0; k < 64; ++k) out << line << '\n';
              return bool(out);
            },
            GetParam());
      // _exit ends the child without running the parent's test teardown a second time.
      _exit(0);
    }
  }
  // All four children must finish before the size and the directory are checked.
  for (int child = 0; child < 4; ++child) wait(nullptr);
  EXPECT_EQ(fs::file_size(file), 64u * 4097u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Replacements, AtomicWrite,
                         testing::Values(Replacement::Lasting, Replacement::Interim),
                         [](const testing::TestParamInfo<Replacement>& info) {
                           // The parameter names become the suffixes of the test names.
                           return info.param == Replacement::Lasting ? "Lasting" : "Interim";
                         });

// An unset variable gives the current directory. A trailing slash is optional. An empty value
// yields the bare file name.
TEST(TablePath, TheVariableNamesTheDirectoryWithOrWithoutItsSlash) {
  const struct {
    const char* value;  // nullptr: unset
    const char* path;
  } cases[] = {
      {nullptr, "./cel0514.dat"},
      {"/data/tables/", "/data/tables/cel0514.dat"},
      {"/data/tables", "/data/tables/cel0514.dat"},
      {"tables", "tables/cel0514.dat"},
      {"", "cel0514.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("KESTRANE_TEST_TABLES", c.value, 1);
    else
      unsetenv("KESTRANE_TEST_TABLES");
    EXPECT_EQ(TablePath("KESTRANE_TEST_TABLES", "cel0514.dat"), c.path);
  }
  // Unsetting the variable keeps the last case's value from reaching later tests.
  unsetenv("KESTRANE_TEST_TABLES");
}
