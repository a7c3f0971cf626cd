// What a run checks before its first ion, as real runs under a private PVM daemon show
// it: the master and its slaves are one build on one input, one run at a time writes a
// results directory, and that directory is writable before a slave starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "driver/pvm_support.h"
#include "driver/run_output_support.h"

namespace fs = std::filesystem;

namespace {
std::string In(const PrivateDaemon& daemon, const std::string& name) {
  return daemon.Work + "/" + name;
}

void ExpectNoTaskLeft(PrivateDaemon& daemon) {
  EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
  daemon.Stop();
}

// The slaves' refusals that the master printed: "[t<tid> <host>] # Error: slave, ..."
// lines of its error stream.
int Refusals(const std::string& err, const std::string& why) {
  int count = 0;
  for (const std::string& line : Lines(err))
    count += line.rfind("[t", 0) == 0 &&
             line.find(" localhost] # Error: slave, " + why) != std::string::npos;
  return count;
}
}  // namespace

// A stale executable in the slaves' program directory is another build: each of its
// slaves ends, naming both checksums, on the master's terminal; none of them is counted.
TEST(RunAgreement, SlavesOfAnotherBuildEndAndTheMasterSaysWhy) {
  const std::string programs = MakeTempDirectory("kestrane-stale");
  fs::copy_file(KESTRANE_BINARY_DIR "/kestrane", programs + "/kestrane");
  std::ofstream(programs + "/kestrane", std::ios::app) << "stale";  // still runs, other bytes
  {
    PrivateDaemon daemon(programs);
    WriteFile(In(daemon, "in"), BoronInSilicon(5));
    WriteFile(In(daemon, "load"), "localhost 2\n");
    const RunResult run = daemon.Run({"in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 255);
    EXPECT_EQ(Refusals(run.Err, "its executable (checksum "), 2) << run.Err;
    EXPECT_NE(run.Err.find(") is not the master's build (checksum "), std::string::npos);
    EXPECT_NE(run.Err.find("; the slave ends\n"), std::string::npos);
    EXPECT_EQ(JobNumbers(run.Out).size(), 0u);
    EXPECT_NE(run.Err.find("# Error: master, every slave of case 1 has ended on an error"),
              std::string::npos);
    ExpectNoTaskLeft(daemon);
  }
  fs::remove_all(programs);
}

// An input edited during case 1 of 2: the slaves of case 2 read the new file, and end
// rather than run what the master did not read.
TEST(RunAgreement, AnInputChangedDuringARunIsNotRunByTheNextSlaves) {
  PrivateDaemon daemon;
  const std::string twoCases =
      BoronInSilicon(3000, "NextSimulation ENERGY 20000 NumberOfImplants 5\n");
  WriteFile(In(daemon, "in"), twoCases);
  WriteFile(In(daemon, "load"), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
  std::string edited = twoCases;
  edited.replace(edited.find("ENERGY 20000"), 12, "ENERGY 40000");
  WriteFile(In(daemon, "in.new"), edited);
  fs::rename(In(daemon, "in.new"), In(daemon, "in"));
  const RunResult run = master->Wait();
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 255);
  EXPECT_EQ(Refusals(run.Err, "the input in it read (checksum "), 2) << run.Err;
  EXPECT_NE(run.Err.find(") is not the one the master read (checksum "), std::string::npos);
  EXPECT_NE(run.Err.find("# Error: master, every slave of case 2 has ended on an error"),
            std::string::npos)
      << run.Err;
  // Case 1 is whole; case 2 merged nothing.
  EXPECT_EQ(JobNumbers(run.Out), OneTo(3000));
  ExpectNoTaskLeft(daemon);
}

// Two runs of inputs with one name write one results directory: the second is refused at
// once, naming the directory and the first run's pid; a lock that outlived its run (a
// master that was killed) does not block the next.
TEST(RunAgreement, ASecondRunOfOneResultsDirectoryIsRefusedWith300) {
  PrivateDaemon daemon;
  fs::create_directory(In(daemon, "other"));
  WriteFile(In(daemon, "in"), BoronInSilicon(100000));
  WriteFile(In(daemon, "other/in"), BoronInSilicon(5));
  WriteFile(In(daemon, "load"), "localhost 1\n");
  std::unique_ptr<Master> first = daemon.Start({"in"});
  ASSERT_TRUE(first->WaitForLines(CountIonLines, 3)) << first->OutputSoFar();
  const std::string echo = ReadFile(In(daemon, "Din/Parameters.out"));
  const RunResult second = daemon.Run({"other/in"});
  ASSERT_FALSE(second.TimedOut);
  EXPECT_EQ(second.Status, 300 % 256);
  EXPECT_NE(second.Err.find("# Error: master, the results directory Din is in use by another run "
                            "(pid " +
                            std::to_string(first->Pid) + " on host "),
            std::string::npos)
      << second.Err;
  EXPECT_NE(second.Err.find("); this run is refused\n"), std::string::npos);
  EXPECT_EQ(second.Out.find("# Starting"), std::string::npos) << second.Out;
  EXPECT_EQ(ReadFile(In(daemon, "Din/Parameters.out")), echo);  // the first run's echo
  kill(first->Pid, SIGKILL);
  first->Wait();
  daemon.Stop();
  PrivateDaemon next;
  fs::copy(In(daemon, "Din"), In(next, "Din"));
  WriteFile(In(next, "in"), BoronInSilicon(5));
  WriteFile(In(next, "load"), "localhost 1\n");
  ExpectNoError(next.Run({"in"}));
  ExpectNoTaskLeft(next);
}

// The results directory must take the run's files before a slave starts: a failure
// names the file and the reason, and no slave is started.
TEST(RunAgreement, AnUnwritableResultsDirectoryEndsTheRunBeforeAnySlave) {
  PrivateDaemon daemon;
  WriteFile(In(daemon, "in"), BoronInSilicon(5));
  WriteFile(In(daemon, "load"), "localhost 1\n");
  // Parameters.out cannot replace a directory that holds a file.
  fs::create_directories(In(daemon, "Din/Parameters.out"));
  WriteFile(In(daemon, "Din/Parameters.out/kept"), "");
  const RunResult run = daemon.Run({"in"});
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 301 % 256);
  EXPECT_NE(run.Err.find("# Error: master, the results directory Din cannot be written: "
                         "Din/Parameters.out: "),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Out.find("# Starting"), std::string::npos) << run.Out;
  ExpectNoTaskLeft(daemon);
}
