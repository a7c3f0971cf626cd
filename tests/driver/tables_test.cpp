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

// The input "in" of a small run of `implants` ions on `slaves` slaves.
void PrepareSmallRun(const PrivateDaemon& daemon, int implants, int slaves) {
  WriteFile(daemon.Work + "/in", BoronInSilicon(implants));
  WriteFile(daemon.Work + "/load", "localhost " + std::to_string(slaves) + "\n");
}

void ExpectNoTaskLeft(PrivateDaemon& daemon) {
  EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
  daemon.Stop();
}
}  // namespace

TEST(RunTables, TheSlavesOfARunComputeEveryMissingTableOnce) {
  const std::string tables = FreshTables();
  PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + tables, "TABLES3DDIR=" + tables});
  PrepareSmallRun(daemon, 12, 4);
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
    PrepareSmallRun(daemon, 4, 2);
    const RunResult run = daemon.Run({"in"});
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 301 % 256) << run.Err;
    const std::string log = daemon.TaskLog();
    EXPECT_EQ(CountOccurrences(log, "# Error: cannot write the table " + full +
                                        "EDT_Si.lit: No space left on device\n"),
              2)
        << log;
    // The table was missing: information, not an error.
    EXPECT_EQ(CountOccurrences(log, " yet: it is computed"), 2) << log;
    EXPECT_EQ(CountOccurrences(log, "not found"), 0) << log;
    // Each slave's message reached the master's terminal too.
    EXPECT_EQ(CountOccurrences(run.Err, " localhost] # Error: cannot write the table " + full +
                                            "EDT_Si.lit: No space left on device\n"),
              2)
        << run.Err;
    ExpectNoTaskLeft(daemon);
  }
  EXPECT_FALSE(fs::exists(full + "EDT_Si.lit"));
  // Detached even while it is still in use somewhere (seen once under the sanitizer with
  // other tests running alongside), so that the directory can go.
  EXPECT_EQ(umount2(full.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  std::error_code ignored;
  fs::remove_all(full, ignored);
  fs::remove_all(tables);
}

// A slave's terminal is the daemon's log: the warnings of the slaves that find a damaged
// table (cut short here, as by a full disk) reach the master's terminal too, after the
// slave's task id and host.
TEST(RunTables, TheWarningsOfDamagedTablesReachTheMastersTerminal) {
  const std::string tables = FreshTables();
  PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + tables, "TABLES3DDIR=" + tables});
  PrepareSmallRun(daemon, 4, 2);
  const RunResult first = daemon.Run({"in"});
  EXPECT_EQ(first.Status, 0) << first.Err;
  const struct {
    const char* table;
    std::string warning;
  } damaged[] = {
      {"EDT_Si.lit",
       "# Warning: EDT::ReadTable3D, " + tables + "EDT_Si.lit is not a valid table ("},
      {"InelLocal_05_14.dat",
       "# Warning: Inel::FFF, " + tables + "InelLocal_05_14.dat is not a valid table ("},
      {"Zel0514.lit", "# Warning: TBL::LoadBinary, " + tables +
                          "Zel0514.lit is not a complete table, the table is rebuilt\n"},
  };
  for (const auto& d : damaged) {
    const std::string path = tables + d.table;
    const std::string table = ReadFile(path);
    ASSERT_GT(table.size(), 16u) << path;
    WriteFile(path, table.substr(0, table.size() / 2));
  }
  const RunResult second = daemon.Run({"in"});
  EXPECT_EQ(second.Status, 0) << second.Err;
  // Each slave that looked before one of them replaced the table says so.
  const std::string log = daemon.TaskLog();
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.table);
    const int warnings = CountOccurrences(log, d.warning);
    EXPECT_GE(warnings, 1) << log;
    EXPECT_EQ(CountOccurrences(second.Err, d.warning), warnings) << second.Err;
    for (std::size_t at = second.Err.find(d.warning); at != std::string::npos;
         at = second.Err.find(d.warning, at + 1)) {
      const std::size_t line = second.Err.rfind('\n', at) + 1;
      EXPECT_EQ(second.Err.compare(line, 2, "[t"), 0) << second.Err;
      EXPECT_EQ(second.Err.compare(at - 12, 12, " localhost] "), 0) << second.Err;
    }
  }
  ExpectNoTaskLeft(daemon);
  fs::remove_all(tables);
}

namespace {
// Boron into silicon with the given target lines (lattice, basis, RS0).
std::string Implant(const std::string& target) {
  return "Atom B 5 11.009 519\nAtom Si 14 28.086 519\nENERGY 3000 Tha 0 Phi 0 Dose 1e13\n"
         "NumberOfImplants 4\nSeed1 11 Seed2 22\nHSTFile[ B_Si. ]\n" +
         target;
}
const std::string Diamond = "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n";
}  // namespace

// A cache is the table of what it was built from: a run whose input (or radial density
// file) differs from what the table holds computes it again, with one warning that the
// master prints (a slave's notes reach the master's terminal), and never uses the old.
TEST(RunTables, ATableBuiltFromOtherValuesIsComputedAgainWithOneWarningOnTheMastersTerminal) {
  const struct {
    const char* what;
    std::string before, after;
    std::string table, difference;
  } cases[] = {
      {"a wrong basis fixed", Implant("XTal 2 6 0 0 0 15\n"), Implant(Diamond), "EDT_Si.lit",
       "sites "},
      {"another lattice parameter", Implant(Diamond),
       Implant(Diamond + "LatticeParameter 5.5 5.5 5.5\n"), "EDT_Si.lit",
       "edges 5.431000,5.431000,5.431000 there and 5.500000,5.500000,5.500000 here"},
      {"a new radial density file", Implant(Diamond), Implant(Diamond), "EDT_Si.lit", "radial "},
      {"RS0 1.851 after 1.854", Implant(Diamond + "RS0 1.854 0\n"),
       Implant(Diamond + "RS0 1.851 0\n"), "InelNonLocal05_02_00_1.85.dat",
       "RS0 1.8540000000000001 there and 1.851 here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tables = FreshTables();
    PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + tables, "TABLES3DDIR=" + tables});
    WriteFile(daemon.Work + "/load", "localhost 2\n");
    WriteFile(daemon.Work + "/in", c.before);
    const RunResult first = daemon.Run({"in"});
    EXPECT_EQ(first.Status, 0) << first.Err;
    if (std::string(c.what) == "a new radial density file")
      WriteFile(tables + "N14.den", ReadFile(tables + "N14.den") + "\n");
    WriteFile(daemon.Work + "/in", c.after);
    const RunResult second = daemon.Run({"in"});
    EXPECT_EQ(second.Status, 0) << second.Err;
    const std::string warning = "] # Warning: ";
    EXPECT_EQ(CountOccurrences(second.Err, "was built for other values"), 1) << second.Err;
    const std::size_t at = second.Err.find(tables + c.table + " was built for other values");
    ASSERT_NE(at, std::string::npos) << second.Err;
    const std::size_t line = second.Err.rfind('\n', at) + 1;
    EXPECT_EQ(second.Err.compare(line, 2, "[t"), 0) << second.Err;
    EXPECT_NE(second.Err.find(warning, line), std::string::npos);
    EXPECT_NE(second.Err.find(c.difference, at), std::string::npos) << second.Err;
    EXPECT_NE(second.Err.find("; it is not used and is computed again\n", at), std::string::npos);
    // The third run finds the table it needs.
    const RunResult third = daemon.Run({"in"});
    EXPECT_EQ(third.Status, 0) << third.Err;
    EXPECT_EQ(third.Err.find("was built for other values"), std::string::npos) << third.Err;
    ExpectNoTaskLeft(daemon);
    fs::remove_all(tables);
  }
}

// TABLES3DDIR=/x/t3 names the directory /x/t3, as /x/t3/ does.
TEST(RunTables, TableDirectoryVariablesWithoutTheirSlashNameTheDirectory) {
  std::string tables = FreshTables();
  tables.pop_back();
  {
    PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=" + tables, "TABLES3DDIR=" + tables});
    PrepareSmallRun(daemon, 4, 1);
    const RunResult run = daemon.Run({"in"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    ExpectNoTaskLeft(daemon);
  }
  for (const char* name : {"/EDT_Si.lit", "/InelNonLocal05_02_00_1.85.dat", "/InelLocal_05_14.dat"})
    EXPECT_TRUE(fs::exists(tables + name)) << name;
  const std::string stem = fs::path(tables).filename().string();
  for (const auto& entry : fs::directory_iterator(fs::path(tables).parent_path()))
    EXPECT_FALSE(entry.path().filename().string().rfind(stem, 0) == 0 &&
                 entry.path().filename() != stem)
        << entry.path() << " is beside the table directory";
  fs::remove_all(tables);
}
