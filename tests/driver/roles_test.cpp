// Whole runs of the kestrane executable as the master of real slaves under a private
// PVM daemon: results and their layouts, merging, dose splitting, interrupts, slaves,
// masters and daemons that die, spawn failures and bad host files, results that cannot
// be written, and the plot-only mode. Every run must leave no process behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "core/terminal.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"
#include "support/table_cache.h"
#include "support/wait.h"

namespace {
// The end of a hidden histogram's depth range (nm): its last row is the lower edge of
// bin 99.
// The end of a hidden histogram's range: its last row is the centre of bin 99.
double RangeOf(const Table& hidden) { return hidden.Rows.back()[0] * 100.0 / 99.5; }

// The integral of a joined or hidden histogram over depth (at/cm^2 x 1e-7).
double Integral(const Table& table, double width) {
  double sum = 0.0;
  for (const auto& row : table.Rows) sum += row[1] * width;
  return sum;
}

// The standard output of each case, from one "# Starting" to the next.
std::vector<std::string> CaseOutputs(const std::string& out) {
  std::vector<std::string> cases;
  const std::string mark = "# Starting ";
  std::size_t at = out.find(mark);
  while (at != std::string::npos) {
    const std::size_t next = out.find(mark, at + 1);
    cases.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return cases;
}

// " Elapsed time : ", the seconds right-aligned in 8 characters, " sec.\t\t" and the input.
bool IsTimeLine(const std::string& line, const std::string& input) {
  const std::string head = " Elapsed time : ", tail = " sec.\t\t" + input;
  if (line.size() < head.size() + 8 + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string seconds = line.substr(head.size(), line.size() - head.size() - tail.size());
  std::istringstream in(seconds);
  double value = -1.0;
  std::string rest;
  return in >> value && value >= 0.0 && !(in >> rest) && (seconds.size() == 8 || seconds[0] != ' ');
}

// A stand-in gnuplot in bin/ of the working directory that records its arguments and
// the commands it is sent, and the options of a master that finds it first.
PrivateDaemon::StartOptions WithStandInGnuplot(const std::string& bin) {
  EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
  WriteFile(bin + "/gnuplot", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + bin +
                                  "/arguments\"\nexec cat >> \"" + bin + "/commands\"\n");
  EXPECT_EQ(chmod((bin + "/gnuplot").c_str(), 0755), 0);
  PrivateDaemon::StartOptions options;
  options.Input = "\n\n";
  options.Environment = {"PATH=" + bin + ":" + std::getenv("PATH")};
  return options;
}

class RunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A master kills its slaves itself, before the daemon stops.
    EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
    daemon.Stop();
    EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process is left after the daemon stopped";
    if (HasFailure()) std::cerr << "The tasks' log:\n" << daemon.TaskLog();
  }

  std::string In(const std::string& name) const { return daemon.Work + "/" + name; }
  void Prepare(const std::string& input, const std::string& text, const std::string& load) {
    WriteFile(In(input), text);
    WriteFile(In("load"), load);
  }
  std::string Result(const std::string& input, const std::string& file) const {
    return ReadFile(In("D" + input + "/" + file));
  }
  bool HasResult(const std::string& input, const std::string& file) const {
    return FileExists(In("D" + input + "/" + file));
  }
  // The slaves of the running master.
  std::vector<pid_t> SlavesOf(const Master& master) const {
    std::vector<pid_t> slaves = daemon.Tasks();
    std::erase(slaves, master.Pid);
    return slaves;
  }

  PrivateDaemon daemon;
};

// A small disk: a tmpfs of the given size mounted on a fresh directory while the object
// lives. Mounting needs root; Failure says why where it is not allowed.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const char* size) : Path(path) {
    if (mkdir(path.c_str(), 0755) != 0 || mount("tmpfs", path.c_str(), "tmpfs", 0, size) != 0)
      Failure = std::strerror(errno);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (Failure.empty()) umount2(Path.c_str(), MNT_DETACH);
  }

  // Writes a file until the disk is full.
  void Fill() const {
    FILE* out = std::fopen((Path + "/filler").c_str(), "w");
    ASSERT_NE(out, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0)
      ;
    std::fclose(out);
  }

  const std::string Path;
  std::string Failure;
};
}  // namespace

TEST_F(RunTest, OneSlaveGivesTheSameResultsTwiceInTheirLayouts) {
  Prepare("one.in", BoronInSilicon(12), "localhost 1\n");
  const RunResult first = daemon.Run({"one.in"});
  ExpectNoError(first);
  EXPECT_EQ(first.Err, "");
  const std::map<std::string, std::string> files = ReadDirectory(In("Done.in"));
  ASSERT_TRUE(daemon.WaitUntilNoTask());
  const RunResult second = daemon.Run({"one.in"});
  ExpectNoError(second);
  const std::map<std::string, std::string> again = ReadDirectory(In("Done.in"));

  // Nothing more, nothing less (no temporary file left), and the same bytes.
  std::vector<std::string> names;
  for (const auto& [name, contents] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".B_Si.01_01", "Amorph1D.dat", "B_Si.01_01",
                                             "Ion.01.histo3D.bin", "Parameters.out", "run.lock"}));
  for (const auto& [name, contents] : files) {
    ASSERT_TRUE(again.count(name)) << name;
    if (name == "run.lock") continue;  // the pid of the run that holds it
    EXPECT_TRUE(again.at(name) == contents) << name << " differs between the two runs";
  }
  EXPECT_EQ(second.Out, first.Out);

  // A pipe gets the text without colours.
  const std::string banner =
      "\n[ZUK] Kestrane (PVM Parallel version) (Version 2003.10.13) KORVELAN\n\n";
  EXPECT_EQ(first.Out.rfind(banner, 0), 0u);
  EXPECT_EQ(first.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(first.Err.find('\x1b'), std::string::npos) << first.Err;
  EXPECT_NE(first.Out.find(std::string("# Starting 1 processes in localhost") +
                           Terminal::Correct.Word + "\n# Total slaves started : 1\n"),
            std::string::npos);
  EXPECT_EQ(JobNumbers(first.Out), OneTo(12));

  // The end-of-case hidden depth histogram: header and 100 rows of bin centre,
  // concentration and concentration minus and plus its error.
  const Table hidden = Parse(files.at(".B_Si.01_01"));
  const Header h = HeaderOf(hidden);
  EXPECT_EQ(h.Jobs, 12);
  EXPECT_EQ(h.Samples, 12);
  EXPECT_GT(h.RealIons, 0.0);
  ASSERT_EQ(hidden.Rows.size(), 100u);
  for (std::size_t i = 0; i < hidden.Rows.size(); ++i) {
    const auto& row = hidden.Rows[i];
    ASSERT_EQ(row.size(), 4u) << "row " << i;
    EXPECT_NEAR(row[0], (i + 0.5) * RangeOf(hidden) * 0.01, 1e-5 * hidden.Rows[99][0])
        << "row " << i;
    EXPECT_NEAR((row[2] + row[3]) / 2, row[1], 1e-5 * std::abs(row[3]) + 1e-30) << "row " << i;
  }

  // The joined file of the case: the same concentrations at depths recomputed from the
  // range, without the trailing empty bins, and the header with the case's own sums.
  const Table joined = Parse(files.at("B_Si.01_01"));
  EXPECT_EQ(joined.Header, hidden.Header);
  std::size_t last = 0;
  for (std::size_t i = 0; i < hidden.Rows.size(); ++i)
    if (hidden.Rows[i][1] != 0.0) last = i;
  ASSERT_EQ(joined.Rows.size(), last + 1);
  const float width = static_cast<float>(RangeOf(hidden)) * 0.01f;
  for (std::size_t i = 0; i < joined.Rows.size(); ++i) {
    ASSERT_EQ(joined.Rows[i].size(), 2u);
    EXPECT_NEAR(joined.Rows[i][0], (i + 0.5) * width, 1e-5 * RangeOf(hidden)) << "row " << i;
    EXPECT_NEAR(joined.Rows[i][1], hidden.Rows[i][1], 1e-5 * std::abs(hidden.Rows[i][1]))
        << "row " << i;
  }
  EXPECT_EQ(joined.Trailer,
            (std::vector<std::string>{
                "# The two first numbers after the # means:",
                "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions",
                "# Next numbers are:", "#  Depth(nm), Conc. (at/cm^3)"}));

  const Table damage = Parse(files.at("Amorph1D.dat"));
  EXPECT_EQ(damage.Header.rfind("# ", 0), 0u);
  EXPECT_EQ(damage.Rows.size(), 100u);
  EXPECT_EQ(damage.Trailer.size(), 1u);

  const std::string& grid = files.at("Ion.01.histo3D.bin");
  ASSERT_EQ(grid.size(), 1000060u);
  std::int32_t cells[3];
  std::memcpy(cells, grid.data(), sizeof cells);
  EXPECT_EQ(cells[0], 50);
  EXPECT_EQ(cells[1], 50);
  EXPECT_EQ(cells[2], 50);

  const std::vector<std::string> times = Lines(ReadFile(In("Total_time")));
  ASSERT_EQ(times.size(), 2u);
  for (const std::string& line : times) EXPECT_TRUE(IsTimeLine(line, "one.in")) << line;
}

TEST_F(RunTest, SeveralSlavesMergeExactlyTheImplantsOfEachCase) {
  Prepare("two.in", BoronInSilicon(9, "NextSimulation NumberOfImplants 5\n"), "localhost 3\n");
  // A second argument 0 is the normal road.
  const RunResult run = daemon.Run({"two.in", "0"});
  ExpectNoError(run);
  const std::vector<std::string> cases = CaseOutputs(run.Out);
  ASSERT_EQ(cases.size(), 2u);
  const int implants[] = {9, 5};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(cases[k].rfind(std::string("# Starting 3 processes in localhost") +
                                 Terminal::Correct.Word + "\n# Total slaves started : 3\n",
                             0),
              0u);
    EXPECT_EQ(JobNumbers(cases[k]), OneTo(implants[k]));
    const Header h = HeaderOf(Parse(Result("two.in", ".B_Si.0" + std::to_string(k + 1) + "_01")));
    EXPECT_EQ(h.Jobs, implants[k]);
    EXPECT_EQ(h.Samples, implants[k]);
    // Each case is a group of its own.
    EXPECT_TRUE(HasResult("two.in", "B_Si.0" + std::to_string(k + 1) + "_01"));
  }
}

TEST_F(RunTest, DoseSplitChunksAreJoinedIntoOneFile) {
  // 3e14 splits into chunks of 1e14 and 2e14; the third case stands alone.
  Prepare(
      "split.in",
      BoronInSilicon(6, "Dose 3e14 DoseSplitting On\nNextSimulation DoseSplitting Off Dose 1e13\n"),
      "localhost 2\n");
  ExpectNoError(daemon.Run({"split.in"}));
  const Table chunks[] = {Parse(Result("split.in", ".B_Si.01_01")),
                          Parse(Result("split.in", ".B_Si.02_01"))};
  const Table alone = Parse(Result("split.in", ".B_Si.03_01"));
  ASSERT_TRUE(HasResult("split.in", "B_Si.01_01"));
  ASSERT_TRUE(HasResult("split.in", "B_Si.02_01"));
  EXPECT_FALSE(HasResult("split.in", "B_Si.03_01"));

  const Table joined = Parse(Result("split.in", "B_Si.01_01"));
  const Header j = HeaderOf(joined);
  const Header c1 = HeaderOf(chunks[0]), c2 = HeaderOf(chunks[1]);
  EXPECT_EQ(j.Jobs, c1.Jobs + c2.Jobs);
  EXPECT_EQ(j.Samples, c1.Samples + c2.Samples);
  EXPECT_NEAR(j.RealIons, c1.RealIons + c2.RealIons, 1e-5 * j.RealIons);
  // The sum is taken on the wider range; re-binning keeps each chunk's integral.
  const double range = std::max(RangeOf(chunks[0]), RangeOf(chunks[1]));
  ASSERT_GE(joined.Rows.size(), 2u);
  EXPECT_NEAR(joined.Rows[1][0], 1.5 * range * 0.01, 1e-5 * range);  // the second bin's centre
  const double expected =
      Integral(chunks[0], RangeOf(chunks[0]) / 100) + Integral(chunks[1], RangeOf(chunks[1]) / 100);
  EXPECT_NEAR(Integral(joined, range / 100), expected, 1e-4 * expected);

  const Table second = Parse(Result("split.in", "B_Si.02_01"));
  EXPECT_EQ(second.Header, alone.Header);
  ASSERT_LE(second.Rows.size(), alone.Rows.size());
  for (std::size_t i = 0; i < second.Rows.size(); ++i)
    EXPECT_NEAR(second.Rows[i][1], alone.Rows[i][1], 1e-5 * std::abs(alone.Rows[i][1]));
}

// The line of an interrupted run: the time line, then what cut it short and where.
void ExpectCutShortLine(const std::string& line, const std::string& input, const char* signal,
                        int merged, int implants) {
  const std::string cut = std::string("\tcut short by ") + signal + " in case 1, after " +
                          std::to_string(merged) + " of " + std::to_string(implants) + " jobs";
  ASSERT_GT(line.size(), cut.size()) << line;
  EXPECT_EQ(line.substr(line.size() - cut.size()), cut) << line;
  EXPECT_TRUE(IsTimeLine(line.substr(0, line.size() - cut.size()), input)) << line;
}

// SIGTERM (a batch scheduler) and SIGHUP (a closed terminal) end a run as Ctrl-C does;
// the run then exits with 128 plus the signal's number, as a shell reports it.
TEST_F(RunTest, InterruptWritesTheCaseSkipsTheRestAndRecordsTheTime) {
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& s : signals) {
    SCOPED_TRACE(s.name);
    const std::string input = std::string("stop_") + s.name + ".in";
    Prepare(input, BoronInSilicon(100000, "NextSimulation NumberOfImplants 5\n"), "localhost 2\n");
    std::unique_ptr<Master> master = daemon.Start({input});
    ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
    kill(master->Pid, s.signal);
    const RunResult run = master->Wait();
    ExpectCutShortBy(run, s.signal);
    EXPECT_EQ(CountOccurrences(run.Out, "Exiting PVM processes: be patient\n"), 1);
    EXPECT_EQ(CountOccurrences(run.Out, "# Starting "), 1);

    const std::vector<int> jobs = JobNumbers(run.Out);
    const int merged = static_cast<int>(jobs.size());
    EXPECT_GE(merged, 5);
    EXPECT_LT(merged, 100000);
    EXPECT_EQ(jobs, OneTo(merged));
    const Header h = HeaderOf(Parse(Result(input, ".B_Si.01_01")));
    EXPECT_EQ(h.Jobs, merged);
    EXPECT_EQ(h.Samples, merged);
    EXPECT_TRUE(HasResult(input, "B_Si.01_01"));
    EXPECT_FALSE(HasResult(input, ".B_Si.02_01"));
    EXPECT_FALSE(HasResult(input, "B_Si.02_01"));
    const std::vector<std::string> times = Lines(ReadFile(In("Total_time")));
    ASSERT_FALSE(times.empty());
    ExpectCutShortLine(times.back(), input, s.name, merged, 100000);
    ASSERT_TRUE(daemon.WaitUntilNoTask());
  }
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 3u);
}

// A write to a slave that has just ended raises SIGPIPE in the master, which must go on
// with the run.
TEST_F(RunTest, ASigpipeDoesNotEndTheMaster) {
  Prepare("pipe.in", BoronInSilicon(200), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"pipe.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
  kill(master->Pid, SIGPIPE);
  const RunResult run = master->Wait();
  ExpectNoError(run);
  EXPECT_EQ(JobNumbers(run.Out), OneTo(200));
  EXPECT_TRUE(HasResult("pipe.in", "B_Si.01_01"));
}

// The interrupt reaches a master that waits for slaves that have stopped answering;
// the jobs merged before are written. A stopped process keeps PVM's SIGTERM pending:
// the master wakes its slaves to take it, so that none outlives the master and its
// daemon.
TEST_F(RunTest, AnInterruptReachesAMasterWhoseSlaveIsStopped) {
  for (const int count : {1, 2}) {
    SCOPED_TRACE(std::to_string(count) + " slaves");
    const std::string input = "halt" + std::to_string(count) + ".in";
    Prepare(input, BoronInSilicon(100000), "localhost " + std::to_string(count) + "\n");
    std::unique_ptr<Master> master = daemon.Start({input});
    ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
    const std::vector<pid_t> slaves = SlavesOf(*master);
    ASSERT_EQ(slaves.size(), static_cast<std::size_t>(count));
    for (pid_t slave : slaves) kill(slave, SIGSTOP);
    kill(master->Pid, SIGINT);
    const RunResult run = master->Wait();
    ExpectCutShortBy(run, SIGINT);
    EXPECT_EQ(CountOccurrences(run.Out, "Exiting PVM processes: be patient\n"), 1);
    const std::vector<int> jobs = JobNumbers(run.Out);
    const int merged = static_cast<int>(jobs.size());
    EXPECT_GE(merged, 5);
    EXPECT_EQ(jobs, OneTo(merged));
    EXPECT_EQ(HeaderOf(Parse(Result(input, ".B_Si.01_01"))).Jobs, merged);
    EXPECT_TRUE(HasResult(input, "B_Si.01_01"));
    EXPECT_TRUE(HasResult(input, "Ion.01.histo3D.bin"));
    const std::vector<std::string> times = Lines(ReadFile(In("Total_time")));
    ASSERT_EQ(times.size(), static_cast<std::size_t>(count));
    ExpectCutShortLine(times.back(), input, "SIGINT", merged, 100000);
    // With the daemon still running: nothing of the run is left.
    if (!daemon.WaitUntilNoTask()) {
      ADD_FAILURE() << "a stopped slave outlives its master";
      for (pid_t slave : slaves) kill(slave, SIGCONT);  // for the tear-down
    }
  }
}

TEST_F(RunTest, SlavesOfAMasterThatDiesEndThemselves) {
  Prepare("orphans.in", BoronInSilicon(100000), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"orphans.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 3)) << master->OutputSoFar();
  kill(master->Pid, SIGKILL);
  EXPECT_EQ(master->Wait().Signal, SIGKILL);
  ASSERT_TRUE(daemon.Running());
  EXPECT_TRUE(daemon.WaitUntilNoTask());
  EXPECT_EQ(CountOccurrences(daemon.TaskLog(), "# Error: slave, the master has ended"), 2);
}

TEST_F(RunTest, ASlaveThatDiesIsDroppedAndTheOthersFinishTheCase) {
  Prepare("drop.in", BoronInSilicon(200), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"drop.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
  const std::vector<pid_t> slaves = SlavesOf(*master);
  ASSERT_EQ(slaves.size(), 2u);
  kill(slaves[0], SIGKILL);
  const RunResult run = master->Wait();
  ExpectNoError(run);
  EXPECT_NE(run.Err.find("# Warning: master, slave t"), std::string::npos);
  EXPECT_NE(run.Err.find(" has ended on an error (its messages are in " + daemon.TaskLogPath() +
                         "); the ions of its job in progress go to the other slaves\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(200));
  EXPECT_EQ(HeaderOf(Parse(Result("drop.in", ".B_Si.01_01"))).Jobs, 200);
}

TEST_F(RunTest, TheJobOfASlaveKilledInItsMiddleGoesBackAndExactlyTheImplantsAreMerged) {
  // Jobs of 7 ions for 200 implants (not a multiple of 7) among three slaves; a slave
  // is killed while it follows a job (the others merge jobs meanwhile), whose ions the
  // others then follow. The case ends on the last ion it needs, its jobs cut to fit.
  Prepare("jobs.in", BoronInSilicon(200), "localhost 3\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"KESTRANE_JOB_IONS=7"};
  std::unique_ptr<Master> master = daemon.Start({"jobs.in"}, options);
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 15)) << master->OutputSoFar();
  const std::vector<pid_t> slaves = SlavesOf(*master);
  ASSERT_EQ(slaves.size(), 3u);
  kill(slaves[1], SIGKILL);
  const RunResult run = master->Wait();
  ExpectNoError(run);
  EXPECT_NE(run.Err.find(" has ended on an error (its messages are in " + daemon.TaskLogPath() +
                         "); the ions of its job in progress go to the other slaves\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(200));
  const Header h = HeaderOf(Parse(Result("jobs.in", ".B_Si.01_01")));
  EXPECT_EQ(h.Jobs, 200);
  EXPECT_EQ(h.Samples, 200);
}

TEST_F(RunTest, WhenEverySlaveHasDiedTheCaseIsWrittenAndTheRunFails) {
  Prepare("lost.in", BoronInSilicon(100000), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"lost.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
  for (pid_t slave : SlavesOf(*master)) kill(slave, SIGKILL);
  const RunResult run = master->Wait();
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 255);
  const int merged = static_cast<int>(JobNumbers(run.Out).size());
  EXPECT_NE(run.Err.find("# Error: master, every slave of case 1 has ended on an error (their "
                         "messages are in " +
                         daemon.TaskLogPath() + "); the case is written from the " +
                         std::to_string(merged) + " jobs merged; the run stops\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(HeaderOf(Parse(Result("lost.in", ".B_Si.01_01"))).Jobs, merged);
  EXPECT_TRUE(HasResult("lost.in", "B_Si.01_01"));
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
}

TEST_F(RunTest, AKilledDaemonEndsTheRunWithTheMergedJobsWritten) {
  Prepare("daemon.in", BoronInSilicon(100000), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"daemon.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 5)) << master->OutputSoFar();
  daemon.Kill();
  const RunResult run = master->Wait();
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 255);
  const int merged = static_cast<int>(JobNumbers(run.Out).size());
  EXPECT_NE(run.Err.find(" failed (PVM error -14), the PVM daemon does not answer; the case is "
                         "written from the " +
                         std::to_string(merged) + " jobs merged; the run stops\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(HeaderOf(Parse(Result("daemon.in", ".B_Si.01_01"))).Jobs, merged);
  EXPECT_TRUE(HasResult("daemon.in", "B_Si.01_01"));
  EXPECT_TRUE(HasResult("daemon.in", "Ion.01.histo3D.bin"));
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
  // The slaves lose the daemon too, and end.
  EXPECT_TRUE(daemon.WaitUntilNoTask());
}

// A result file that cannot be written is named with the system's reason; the case's
// other results are still written, and the run ends with 301.
TEST_F(RunTest, AResultThatCannotBeWrittenFailsTheRunAfterTheOthers) {
  SmallDisk disk(In("Dsmall.in"), "size=300k");
  if (!disk.Failure.empty()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Failure;
  Prepare("small.in", BoronInSilicon(20, "PearsonIV On\n"), "localhost 2\n");
  const RunResult run = daemon.Run({"small.in"});
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 301 % 256);
  // The 3D grid (1 MB) does not fit.
  EXPECT_NE(run.Err.find("# Error: SaveHisto3D, Can't create Dsmall.in/Ion.01.histo3D.bin: No "
                         "space left on device\n"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("# Error: master, 1 result file could not be written (see above); the "
                         "run stops\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(20));
  EXPECT_EQ(HeaderOf(Parse(Result("small.in", ".B_Si.01_01"))).Jobs, 20);
  EXPECT_EQ(Parse(Result("small.in", "Amorph1D.dat")).Rows.size(), 100u);
  EXPECT_TRUE(HasResult("small.in", "PearsonIV_01.dat"));
  EXPECT_TRUE(HasResult("small.in", "B_Si.01_01"));
  EXPECT_FALSE(HasResult("small.in", "Ion.01.histo3D.bin"));
  for (const auto& [name, contents] : ReadDirectory(disk.Path))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left behind";
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
}

// A periodic result that cannot be written is reported at once; the case goes on, and
// the run ends with 301 once the case is written as far as the disk allows.
TEST_F(RunTest, AFullDiskDuringACaseIsReportedAndTheCaseGoesOn) {
  SmallDisk disk(In("Dfull.in"), "size=300k");
  if (!disk.Failure.empty()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Failure;
  Prepare("full.in", BoronInSilicon(100000, "REInterval 5 REThreshold 0\n"), "localhost 2\n");
  std::unique_ptr<Master> master = daemon.Start({"full.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 3)) << master->OutputSoFar();
  disk.Fill();
  // Past two periodic writes after the disk filled up.
  const int filled = CountIonLines(master->OutputSoFar());
  ASSERT_TRUE(master->WaitForLines(CountIonLines, filled + 15)) << master->OutputSoFar();
  kill(master->Pid, SIGINT);
  const RunResult run = master->Wait();
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 301 % 256);
  const std::string full = ": No space left on device\n";
  // The 3D grid (1 MB) never fits. A small file finds room whenever a write that was under
  // way as the disk filled gives its pages back, and a file written then is not reported,
  // so which of the small files fail depends on that timing: at least one of them does.
  EXPECT_NE(run.Err.find("Can't create Dfull.in/Ion.01.histo3D.bin" + full), std::string::npos)
      << run.Err;
  int smallFailed = 0;
  for (const char* file : {".B_Si._01", ".D_B_Si._01", ".B_Si.01_01"})
    if (run.Err.find(std::string("Can't create Dfull.in/") + file + full) != std::string::npos)
      ++smallFailed;
  if (run.Err.find("# I can't write in Dfull.in/Amorph1D.dat" + full) != std::string::npos)
    ++smallFailed;
  EXPECT_GE(smallFailed, 1) << run.Err;
  EXPECT_NE(run.Err.find(" result files could not be written (see above); the run stops\n"),
            std::string::npos)
      << run.Err;
  const std::vector<int> jobs = JobNumbers(run.Out);
  EXPECT_GE(static_cast<int>(jobs.size()), filled + 15);
  EXPECT_EQ(jobs, OneTo(static_cast<int>(jobs.size())));
  EXPECT_EQ(CountOccurrences(run.Out, "Exiting PVM processes: be patient\n"), 1);
  for (const auto& [name, contents] : ReadDirectory(disk.Path))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " is left behind";
}

// Slaves whose density tables cannot be found end on an error at their start, and the
// run ends with their status: 300, a file that must exist cannot be read. Before, the
// master ended with 255, as if no slave had started.
TEST(SlavesOnAnError, TheMasterSaysSoAndWhereTheirMessagesAreAndEndsWithTheirStatus) {
  PrivateDaemon daemon(KESTRANE_BINARY_DIR, {"EDTDIR=/nonexistent-kestrane-tables/"});
  WriteFile(daemon.Work + "/error.in", BoronInSilicon(10));
  WriteFile(daemon.Work + "/load", "localhost 2\n");
  // The master keeps the shared tables; its slaves get the daemon's directory.
  PrivateDaemon::StartOptions options;
  options.Environment = {"EDTDIR=" + SharedTableDirectory("test-edt"), "PVM_EXPORT=TABLES3DDIR"};
  const RunResult run = daemon.Run({"error.in"}, options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 300 % 256);
  EXPECT_NE(run.Err.find("# Error: master, every slave of case 1 has ended on an error (their "
                         "messages are in " +
                         daemon.TaskLogPath() +
                         "); no job was merged and the case is not written; the run stops\n"),
            std::string::npos)
      << run.Err;
  // Each slave names the radial density file it cannot find, in the daemon's log and on
  // the master's terminal.
  EXPECT_GE(CountOccurrences(daemon.TaskLog(), "/nonexistent-kestrane-tables/N14.den"), 2)
      << daemon.TaskLog();
  EXPECT_EQ(CountOccurrences(run.Err,
                             " localhost] # Error: EDT1D::ReadTable, File (1D) not found: "
                             "/nonexistent-kestrane-tables/N14.den\n"),
            2)
      << run.Err;
  EXPECT_TRUE(daemon.WaitUntilNoTask());
}

TEST_F(RunTest, SpawnFailuresAndTheHostFileGiveTheirMessagesAndStatuses) {
  const std::string Error = Terminal::Error.Word;
  const std::string none = "# Total slaves started : 0\n";
  const std::string stops =
      "# Error: master, no slave of case 1 could be started from \"load\"; "
      "the run stops\n";
  const std::string notRead = "; the rest of \"load\" is not read\n";
  const std::string directory = "<directory>";  // "load" is a directory
  const std::string endless = "<endless>";      // "load" is a device without an end
  const struct {
    const char* what;
    std::optional<std::string> load;  // nullopt: no "load"
    const char* name;
    int status;
    std::string out;
    std::vector<std::string> err;
  } cases[] = {
      {"unknown host",
       "nosuchhost 2\n",
       "kestrane",
       255,
       std::string("# Starting 2 processes in nosuchhost") + Error + "\n" + none,
       {"\n\tUnknown host"}},
      {"missing executable",
       "localhost 1\n",
       "kestrane-missing",
       255,
       std::string("# Starting 1 processes in localhost") + Error + "\n" + none,
       {"\n\tSpecified executable cannot be found:\nkestrane-missing"}},
      {"missing load",
       std::nullopt,
       "kestrane",
       300 % 256,
       "",
       {"# ERROR, I can not open the file \"load\"\n# \"load\": No such file or directory\n"}},
      {"load is a directory",
       directory,
       "kestrane",
       300 % 256,
       "",
       {"# ERROR, I can not open the file \"load\"\n# \"load\": Is a directory\n"}},
      {"load is endless",
       endless,
       "kestrane",
       300 % 256,
       "",
       {"# ERROR, I can not open the file \"load\"\n# \"load\": longer than 1 MiB, which no host "
        "file is\n"}},
      {"empty load",
       "\n \n",
       "kestrane",
       255,
       none,
       {"# \"load\" names no host: write one host and its process count per line, for example "
        "\"localhost 4\"\n" +
        stops}},
      {"only a count of 0",
       "localhost 0\n",
       "kestrane",
       255,
       none,
       {"# \"load\", line 1: host localhost has the process count 0\n" + stops}},
      {"garbage",
       "\x01\x02garbage\xff text\n",
       "kestrane",
       255,
       none,
       {"# Error: \"load\", line 1: the process count \"text\" of host ??garbage? is not a whole "
        "number" +
        notRead}},
      {"count is a word",
       "\nlocalhost two\n",
       "kestrane",
       255,
       none,
       {"# Error: \"load\", line 2: the process count \"two\" of host localhost is not a whole "
        "number" +
        notRead}},
      {"count beyond an int",
       "localhost 99999999999\n",
       "kestrane",
       255,
       none,
       {"# Error: \"load\", line 1: the process count \"99999999999\" of host localhost is out of "
        "range (a case has at most 99 slaves)" +
        notRead}},
      {"host without a count",
       "localhost\n",
       "kestrane",
       255,
       none,
       {"# Error: \"load\", line 1: host localhost has no process count\n"}},
      {"host name of 1000 characters",
       std::string(1000, 'h') + " 2\n",
       "kestrane",
       255,
       none,
       {"# Error: \"load\", line 1: the host name " + std::string(40, 'h') +
        "... has 1000 characters, more than 255; the entry is skipped\n"}},
      {"a hundred processes or more",
       "localhost 0\nlocalhost 60\nlocalhost 50\nlocalhost 1\n",
       "kestrane-missing",
       255,
       std::string("# Starting 60 processes in localhost") + Error +
           "\n# Starting 50 processes in localhost\n# Starting 1 processes in localhost\n" + none,
       {"cannot be found",
        "# Warning: \"load\", line 3: host localhost is not started: the process counts of "
        "\"load\" add up to 100 or more, and a case has at most 99 slaves\n",
        "# Warning: \"load\", line 4: host localhost is not started"}},
      {"a second 60",
       "localhost 60\nlocalhost 60\n",
       "kestrane-missing",
       255,
       std::string("# Starting 60 processes in localhost") + Error +
           "\n# Starting 60 processes in localhost\n" + none,
       {"# Warning: \"load\", line 2: host localhost is not started: the process counts"}},
      {"negative count",
       "localhost -50\nlocalhost 60\nlocalhost 50\n",
       "kestrane-missing",
       255,
       std::string("# Starting 60 processes in localhost") + Error +
           "\n# Starting 50 processes in localhost\n" + none,
       {"# Warning: \"load\", line 1: the negative process count -50 of host localhost is "
        "skipped\n"}},
      {"non-numeric count",
       "nosuchhost 1\nlocalhost x\nlocalhost 1\n",
       "kestrane",
       255,
       std::string("# Starting 1 processes in nosuchhost") + Error + "\n" + none,
       {"Unknown host", "# Error: \"load\", line 2: the process count \"x\" of host localhost"}},
  };
  WriteFile(In("fail.in"), BoronInSilicon(3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(In("load").c_str());
    if (c.load == directory)
      ASSERT_EQ(mkdir(In("load").c_str(), 0755), 0);
    else if (c.load == endless)
      ASSERT_EQ(symlink("/dev/zero", In("load").c_str()), 0);
    else if (c.load)
      WriteFile(In("load"), *c.load);
    PrivateDaemon::StartOptions options;
    options.Name = c.name;
    const RunResult run = daemon.Run({"fail.in"}, options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, c.status);
    EXPECT_NE(run.Out.find(c.out), std::string::npos) << run.Out;
    for (const std::string& err : c.err) EXPECT_NE(run.Err.find(err), std::string::npos) << run.Err;
    if (c.status == 255) {
      EXPECT_NE(run.Err.find(stops), std::string::npos) << run.Err;
    }
    EXPECT_EQ(JobNumbers(run.Out).size(), 0u);
    EXPECT_TRUE(daemon.WaitUntilNoTask());
  }
  EXPECT_FALSE(FileExists(In("Total_time")));
}

TEST_F(RunTest, AMasterWithoutADaemonSaysSoAndFails) {
  WriteFile(In("alone.in"), BoronInSilicon(3));
  WriteFile(In("load"), "localhost 1\n");
  daemon.Stop();
  const RunResult run = daemon.Run({"alone.in"});
  ASSERT_FALSE(run.TimedOut);
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("# Error: main, no PVM daemon can be reached"), std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Out.find("# Starting"), std::string::npos);
}

// A "Total_time" that cannot take the run's line costs the line, not the run.
TEST_F(RunTest, ATotalTimeThatIsADirectoryIsNamedInAWarning) {
  Prepare("time.in", BoronInSilicon(3), "localhost 1\n");
  ASSERT_EQ(mkdir(In("Total_time").c_str(), 0755), 0);
  const RunResult run = daemon.Run({"time.in"});
  ExpectNoError(run);
  EXPECT_EQ(CountOccurrences(run.Err,
                             "# Warning: master, the elapsed time is not appended to "
                             "\"Total_time\": it is a directory\n"),
            1)
      << run.Err;
  EXPECT_TRUE(HasResult("time.in", "B_Si.01_01"));
}

TEST_F(RunTest, PlotOnlyModeShowsEveryFinishedCaseWithoutSlaves) {
  Prepare("plot.in", BoronInSilicon(4, "NextSimulation NumberOfImplants 3\n"), "localhost 1\n");
  ExpectNoError(daemon.Run({"plot.in"}));
  ASSERT_TRUE(daemon.WaitUntilNoTask());

  const std::string bin = In("bin");
  const RunResult run = daemon.Run({"plot.in", "1"}, WithStandInGnuplot(bin));
  ExpectNoError(run);
  ASSERT_TRUE(daemon.WaitUntilNoTask());
  EXPECT_NE(run.Out.find("Implant 1. Press enter\n"), std::string::npos);
  EXPECT_NE(run.Out.find("Implant 2. Press enter\n"), std::string::npos);
  EXPECT_EQ(run.Out.find("# Starting"), std::string::npos);
  // The stand-ins outlive the master (it leaves its windows open): on a loaded machine
  // they may still be writing what they were sent after it has ended.
  const char* const windows[] = {"HISTOGRAM: B_Si.01\n", "HISTOGRAM: B_Si.02\n"};
  const char* const plotted[] = {".B_Si.01_01\"", ".B_Si.02_01\""};
  std::string arguments, commands;
  const auto holds = [](const std::string& text, const auto& parts) {
    return std::all_of(std::begin(parts), std::end(parts),
                       [&](const char* part) { return text.find(part) != std::string::npos; });
  };
  WaitUntil([&] {
    arguments = ReadFile(bin + "/arguments");
    commands = ReadFile(bin + "/commands");
    return holds(arguments, windows) && holds(commands, plotted);
  });
  EXPECT_TRUE(holds(arguments, windows)) << arguments;
  EXPECT_TRUE(holds(commands, plotted)) << commands;
  // Only the finished run's line: the plot-only mode records no time.
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
}

// The plot-only mode reads a finished run and writes nothing: not "Parameters.out" from
// the input as it is now (here with another energy), nor any result file; and it needs
// no PVM daemon.
TEST_F(RunTest, PlotOnlyModeLeavesEveryFileAsItIsAndNeedsNoDaemon) {
  const std::string input = BoronInSilicon(4, "NextSimulation NumberOfImplants 3\n");
  Prepare("kept.in", input, "localhost 1\n");
  ExpectNoError(daemon.Run({"kept.in"}));
  ASSERT_TRUE(daemon.WaitUntilNoTask());
  const std::map<std::string, std::string> before = ReadDirectory(In("Dkept.in"));
  ASSERT_TRUE(before.count("Parameters.out"));
  ASSERT_TRUE(before.count(".B_Si.02_01"));
  const std::size_t energy = input.find("ENERGY 3000 ");
  ASSERT_NE(energy, std::string::npos);
  WriteFile(In("kept.in"), input.substr(0, energy) + "ENERGY 5000 " + input.substr(energy + 12));
  daemon.Stop();

  const RunResult run = daemon.Run({"kept.in", "1"}, WithStandInGnuplot(In("bin")));
  ExpectNoError(run);
  EXPECT_NE(run.Out.find("Implant 2. Press enter\n"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err.find("PVM"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadDirectory(In("Dkept.in")), before);
}

// Without results of the input the plot-only mode says which directory it looked in,
// and creates neither the directory nor its lock.
TEST_F(RunTest, PlotOnlyModeWithoutResultsIsRefusedNamingTheDirectory) {
  const struct {
    const char* what;
    bool directory;  // a directory with only "Parameters.out", as a refused run leaves it
  } cases[] = {{"no results directory", false}, {"a directory without results", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = c.directory ? "empty.in" : "none.in";
    WriteFile(In(input), BoronInSilicon(4));
    if (c.directory) {
      ASSERT_EQ(mkdir(In("D" + input).c_str(), 0755), 0);
      WriteFile(In("D" + input + "/Parameters.out"), "kept\n");
    }
    PrivateDaemon::StartOptions options;
    options.Input = "\n";
    const RunResult run = daemon.Run({input, "1"}, options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 300 % 256) << run.Err;
    EXPECT_NE(run.Err.find("# Error: ShowAllFinalStates, the results directory D" + input +
                           " holds no results to plot (D" + input + "/.B_Si.01_01 is not there)"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Out.find("Press enter"), std::string::npos);
    if (c.directory)
      EXPECT_EQ(ReadDirectory(In("D" + input)),
                (std::map<std::string, std::string>{{"Parameters.out", "kept\n"}}));
    else
      EXPECT_FALSE(FileExists(In("D" + input)));
  }
}
