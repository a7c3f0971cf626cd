// A first run on an empty nuclear table directory: every slave needs the same missing
// pair table in its first job, and one of them computes it while the others wait for
// the finished file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

#include "driver/pvm_support.h"

namespace {
namespace fs = std::filesystem;

std::string EmptyDirectory() {
  char pattern[] = "/tmp/kestrane-tables-XXXXXX";
  return std::string(mkdtemp(pattern)) + "/";
}
}  // namespace

TEST(FirstRun, OneSlaveComputesEachMissingPairTable) {
  const std::string tables = EmptyDirectory();
  {
    PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"TABLES3DDIR=" + tables});
    WriteFile(daemon.Work + "/first.in", BoronInSilicon(40));
    WriteFile(daemon.Work + "/load", "localhost 4\n");
    const RunResult run = daemon.Run({"first.in"});
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(daemon.WaitUntilNoTask());
    const std::string log = daemon.TaskLog();
    EXPECT_EQ(CountOccurrences(log, "# Generating nuclear stopping table "), 1) << log;
    EXPECT_EQ(log.find("# Warning: TBL::"), std::string::npos) << log;
    daemon.Stop();
  }
  // Only boron moves, so only its table on silicon was needed.
  std::set<std::string> pairTables;
  for (const auto& entry : fs::directory_iterator(tables)) {
    const std::string name = entry.path().filename().string();
    if (name.find("el") == 1) pairTables.insert(name);
  }
  EXPECT_EQ(pairTables, (std::set<std::string>{"Zel0514.dat", "Zel0514.dat.lock", "Zel0514.lit"}));
  fs::remove_all(tables);
}
