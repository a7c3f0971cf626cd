#include "core/table_cache.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {
fs::path FreshDirectory() {
  char pattern[] = "/tmp/kestrane-cache-XXXXXX";
  return fs::path(mkdtemp(pattern));
}

bool HasText(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  std::string line;
  return std::getline(in, line) && line == text;
}

void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

// Waits for the file to appear, with a bound that only catches a hang.
bool WaitFor(const fs::path& file) {
  for (int n = 0; n < 6000; ++n) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
}  // namespace

TEST(LoadOrBuildCache, AValidCacheIsOnlyLoaded) {
  const fs::path dir = FreshDirectory();
  const fs::path cache = dir / "table.dat";
  std::ofstream(cache) << "table\n";
  int builds = 0;
  LoadOrBuildCache(
      cache, [&](bool) { return HasText(cache, "table"); }, [&] { ++builds; });
  EXPECT_EQ(builds, 0);
  EXPECT_FALSE(fs::exists(dir / "table.dat.lock"));
  fs::remove_all(dir);
}

TEST(LoadOrBuildCache, ADamagedCacheIsRebuiltAndWarnedAboutOnce) {
  const fs::path dir = FreshDirectory();
  const fs::path cache = dir / "table.dat";
  std::ofstream(cache) << "garbage\n";
  int warnings = 0, builds = 0;
  LoadOrBuildCache(
      cache,
      [&](bool warn) {
        const bool valid = HasText(cache, "table");
        warnings += !valid && warn;
        return valid;
      },
      [&] {
        ++builds;
        WriteTableCache(cache, [](std::ostream& out) { return bool(out << "table\n"); });
      });
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(HasText(cache, "table"));
  fs::remove_all(dir);
}

// Both processes find the cache missing before either builds it; the lock lets one
// build while the other waits and then loads the finished file.
TEST(LoadOrBuildCache, TwoProcessesNeedingTheSameTableComputeItOnce) {
  const fs::path dir = FreshDirectory();
  const fs::path cache = dir / "table.dat";
  const fs::path builds = dir / "builds";
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    if (children[child] == 0) {
      LoadOrBuildCache(
          cache,
          [&](bool first) {
            const bool valid = HasText(cache, "table");
            if (first && !valid) Touch(dir / ("missed" + std::to_string(child)));
            return valid;
          },
          [&] {
            std::ofstream(builds, std::ios::app) << child << "\n";
            WaitFor(dir / "missed0");
            WaitFor(dir / "missed1");
            WriteTableCache(cache, [](std::ostream& out) { return bool(out << "table\n"); });
          });
      _exit(HasText(cache, "table") ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(builds);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 1);
  fs::remove_all(dir);
}

// As root a read-only mode does not stop a write, so the directory is made unusable by
// a regular file standing where a directory of the path should be.
TEST(LoadOrBuildCacheDeathTest, AnUnwritableTableDirectoryEndsWith301NamingPathAndReason) {
  const fs::path dir = FreshDirectory();
  Touch(dir / "plain");
  const std::string cache = (dir / "plain" / "table.dat").string();
  auto write = [&] { WriteTableCache(cache, [](std::ostream& out) { return bool(out << "x"); }); };
  EXPECT_EXIT(write(), testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + cache + ": Not a directory\n");
  // Without a lock file the table is still built, and its writing fails the same way.
  EXPECT_EXIT(LoadOrBuildCache(
                  cache, [](bool) { return false; }, write),
              testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + cache + ": Not a directory\n");
  fs::remove_all(dir);
}

// A full table directory: a tmpfs of 16 KB, where the machine lets this process mount one.
TEST(WriteTableCacheDeathTest, AFullTableDirectoryEndsWith301AndLeavesNothingBehind) {
  const fs::path dir = FreshDirectory();
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  const std::string cache = (dir / "table.dat").string();
  const std::string table(1 << 20, 'x');
  EXPECT_EXIT(WriteTableCache(cache, [&](std::ostream& out) { return bool(out << table); }),
              testing::ExitedWithCode(301 % 256),
              "# Error: cannot write the table " + cache + ": No space left on device\n");
  EXPECT_TRUE(fs::is_empty(dir));
  umount(dir.c_str());
  fs::remove_all(dir);
}
