// scripts/run as a user starts it: from another directory, on an input written in an
// empty directory of the user's, with nothing prepared (no daemon, no "load", no table
// directory, no display).
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/pvm_support.h"

namespace fs = std::filesystem;

namespace {
struct ScriptRun {
  std::string User, Tables, Temporary;
  RunResult Result;
};

ScriptRun RunScript(const std::string& input) {
  ScriptRun run{MakeTempDirectory("kestrane-user-"),
                MakeTempDirectory("kestrane-tables-") + "/t",
                MakeTempDirectory("kestrane-tmp-"),
                {}};
  WriteFile(run.User + "/my.in", input);
  std::vector<std::string> environment = BaseEnvironment();
  environment.push_back("KESTRANE_BUILD=" KESTRANE_BINARY_DIR);
  environment.push_back("KESTRANE_TABLES=" + run.Tables);
  environment.push_back("TMPDIR=" + run.Temporary);  // the daemon's PVM_TMP goes there
  run.Result = StartProgram("/bin/bash",
                            {"bash", KESTRANE_SOURCE_DIR "/scripts/run", run.User + "/my.in", "2"},
                            environment, run.Temporary, "")
                   ->Wait();
  return run;
}

void Remove(const ScriptRun& run) {
  std::error_code ignored;
  for (const std::string& directory :
       {run.User, fs::path(run.Tables).parent_path().string(), run.Temporary})
    fs::remove_all(directory, ignored);
}
}  // namespace

TEST(RunScript, RunsAUsersInputInItsDirectoryWithItsTablesSummaryAndTheMastersStatus) {
  const ScriptRun run = RunScript(
      "# Boron at 3 keV into silicon, 7 degrees off the axis\n"
      "Atom B 5 11.009 519\nAtom Si 14 28.086 519\n"
      "ENERGY 3000 Tha 7 Phi 22 Dose 1e13 NumberOfImplants 12\n"
      "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n"
      "PearsonIV On\n");
  const RunResult& result = run.Result;
  ASSERT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Status, 0) << result.Err;
  // The results and the master's terminal beside the input; the "load" it wrote is gone.
  for (const char* file : {"Dmy.in/Parameters.out", "Dmy.in/Histo1D.01_01",
                           "Dmy.in/PearsonIV_01.dat", "my.out", "Total_time"})
    EXPECT_TRUE(FileExists(run.User + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(run.User + "/load"));
  EXPECT_NE(ReadFile(run.User + "/my.out").find("# Starting 2 processes in localhost CORRECT"),
            std::string::npos);
  // The tables it prepared and computed.
  for (const char* table : {"N05.den", "N14.den", "EDT_Si.lit", "Zel0514.lit"})
    EXPECT_TRUE(FileExists(run.Tables + "/" + table)) << table;
  // The summary of scripts/summarize-run.
  for (const std::string& line :
       {"Results in " + run.User + "/Dmy.in:", std::string("  PearsonIV_01.dat "),
        std::string("Range and straggle (from the Pearson IV moments of the last case):\n  B   "
                    "range "),
        std::string("of 12 final states)\n"), "The slaves' messages are in " + run.User + "/pvml."})
    EXPECT_NE(result.Out.find(line), std::string::npos) << line << "\n" << result.Out;
  // The daemon is stopped and its directory gone.
  for (const auto& entry : fs::directory_iterator(run.Temporary))
    EXPECT_EQ(entry.path().filename().string().rfind("kestrane-pvm.", 0), std::string::npos)
        << entry.path();
  Remove(run);
}

TEST(RunScript, EndsWithTheStatusOfAMasterThatFails) {
  const ScriptRun run = RunScript(BoronInSilicon(3, "Verbose yes\n"));
  ASSERT_FALSE(run.Result.TimedOut);
  EXPECT_EQ(run.Result.Status, 602 % 256) << run.Result.Err;
  EXPECT_NE(run.Result.Err.find("# Boolean error (Verbose) in: my.in\n"), std::string::npos)
      << run.Result.Err;
  EXPECT_NE(run.Result.Err.find("The run ended with status 90"), std::string::npos)
      << run.Result.Err;
  EXPECT_FALSE(fs::exists(run.User + "/load"));
  Remove(run);
}
