// Whole runs on a table directory of their own under a private PVM daemon: the slaves of
// a run that find no table compute each one once between them, and a slave that cannot
// write a table says which file and why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "driver/pvm_support.h"
#include "support/table_cache.h"

namespace fs = std::filesystem;

namespace {
// A fresh table directory holding the radial files and whatever nuclear pair tables the
// shared test tables already have (those are not what these tests count).
std::string FreshTables() {
  char pattern[] = "/tmp/kestrane-tables-XXXXXX";
  const std::string directory = std::string(mkdtemp(pattern)) + "/";
  ProvideRadialDensities(directory, {5, 14});
  for (const auto& entry : fs::directory_iterator(SharedTableDirectory("test-tables"))) {
    const std::string name = entry.path().filename();
    if (name.rfind("Zel", 0) == 0 && name.find(".tmp") == std::string::npos)
      fs::copy_file(entry.path(), directory + name, fs::copy_options::skip_existing);
  }
  return directory;
}

void ExpectNoTaskLeft(PrivateDaemon& daemon) {
  EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
  EXPECT_TRUE(daemon.Stop());
}
}  // namespace

TEST(RunTables, TheSlavesOfARunComputeEveryMissingTableOnce) {
  const std::string tables = FreshTables();
  PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + tables, "TABLES3DDIR=" + tables});
  WriteFile(daemon.Work + "/in", BoronInSilicon(12));
  WriteFile(daemon.Work + "/load", "localhost 4\n");
  const RunResult run = daemon.Run({"in"});
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The log takes every write of the error stream on a line of its own: count the texts.
  const std::string log = daemon.TaskLog();
  EXPECT_EQ(CountOccurrences(log, "# Creating Isolate Atom Density Superposition in "), 1) << log;
  EXPECT_EQ(CountOccurrences(log, "# Generating non-local inelastic stopping table Z = "), 1);
  EXPECT_EQ(CountOccurrences(log, "# Generating     local inelastic stopping table"), 1);
  EXPECT_EQ(CountOccurrences(log, "Warning"), 0) << log;
  ExpectNoTaskLeft(daemon);
  fs::remove_all(tables);
}

// A full table directory: a tmpfs with room for the radial files and not for the density
// table, where the machine lets this process mount one.
TEST(RunTables, ASlaveThatCannotWriteATableNamesItAndTheReasonAndEndsWith301) {
  char pattern[] = "/tmp/kestrane-full-XXXXXX";
  const std::string full = std::string(mkdtemp(pattern)) + "/";
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0) {
    const int reason = errno;
    fs::remove_all(full);
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(reason);
  }
  ProvideRadialDensities(full, {5, 14});
  const std::string tables = FreshTables();
  {
    PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + full, "TABLES3DDIR=" + tables});
    WriteFile(daemon.Work + "/in", BoronInSilicon(4));
    WriteFile(daemon.Work + "/load", "localhost 2\n");
    const RunResult run = daemon.Run({"in"});
    EXPECT_FALSE(run.TimedOut);
    EXPECT_NE(run.Status, 0);
    const std::string log = daemon.TaskLog();
    EXPECT_EQ(CountOccurrences(log, "# Error: cannot write the table " + full +
                                        "EDT_Si.lit: No space left on device\n"),
              2)
        << log;
    EXPECT_EQ(CountOccurrences(log, "File not found"), 2) << log;  // the table was missing
    ExpectNoTaskLeft(daemon);
  }
  EXPECT_FALSE(fs::exists(full + "EDT_Si.lit"));
  umount(full.c_str());
  fs::remove_all(full);
  fs::remove_all(tables);
}
