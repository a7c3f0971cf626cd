// Whole runs across a PVM virtual machine of two hosts (see two_hosts_support.h): slaves
// on both hosts, each run from its own host's program and working directory; a host of
// "load" that is not part of the virtual machine; the second host lost during a run, its
// daemon killed or its link cut. Nothing may be left running on either host.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "core/terminal.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"
#include "driver/two_hosts_support.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {
// An address of the test subnet that no host holds.
constexpr const char* AbsentHost = TwoHosts::UnusedHost;

std::string Starting(int count, const std::string& host, const char* verdict) {
  return "# Starting " + std::to_string(count) + " processes in " + host + verdict;
}

// Processes kept stopped while the object lives.
struct Stopped {
  explicit Stopped(std::vector<pid_t> stopped) : Pids(std::move(stopped)) {
    for (pid_t pid : Pids) kill(pid, SIGSTOP);
  }
  ~Stopped() {
    for (pid_t pid : Pids) kill(pid, SIGCONT);
  }
  const std::vector<pid_t> Pids;
};

class TwoHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<TwoHosts>();
    if (!hosts->Unavailable().empty()) GTEST_SKIP() << hosts->Unavailable();
    ASSERT_TRUE(first().Running());
    ASSERT_NE(hosts->SecondDaemon(), 0);
  }

  void TearDown() override {
    if (!hosts->Unavailable().empty()) return;
    // A master kills its slaves itself, before the daemons stop.
    EXPECT_TRUE(hosts->WaitUntilNoTask()) << "a process of the run is left on a host";
    hosts->Stop();
    EXPECT_TRUE(hosts->WaitUntilNoTask()) << "a process is left after the daemons stopped";
    if (HasFailure()) std::cerr << "The tasks' log:\n" << first().TaskLog();
  }

  PrivateDaemon& first() { return hosts->First(); }
  std::string In(const std::string& name) { return first().Work + "/" + name; }

  // Every host's slaves read the input in their host's working directory.
  void Prepare(const std::string& input, const std::string& text, const std::string& load) {
    WriteFile(In(input), text);
    WriteFile(hosts->SecondWork() + "/" + input, text);
    WriteFile(In("load"), load);
  }
  std::string Load(int onFirst, int onSecond) const {
    return std::string(TwoHosts::FirstHost) + " " + std::to_string(onFirst) + "\n" +
           TwoHosts::SecondHost + " " + std::to_string(onSecond) + "\n";
  }

  // The running master's slaves on the first host.
  std::vector<pid_t> FirstSlaves(const Master& master) {
    std::vector<pid_t> slaves = first().Tasks();
    std::erase(slaves, master.Pid);
    return slaves;
  }

  // The case of `input` with `jobs` jobs is written whole, with the periodic files of
  // every 100th job (the default REInterval), and nothing else is left.
  void ExpectCaseWritten(const std::string& input, int jobs) {
    const std::map<std::string, std::string> files = ReadDirectory(In("D" + input));
    std::vector<std::string> names;
    for (const auto& [name, contents] : files) names.push_back(name);
    std::vector<std::string> expected{".B_Si.01_01", "Amorph1D.dat", "B_Si.01_01",
                                      "Ion.01.histo3D.bin", "Parameters.out", "run.lock"};
    if (jobs >= 100) expected.insert(expected.begin() + 1, {".B_Si._01", ".D_B_Si._01"});
    ASSERT_EQ(names, expected);
    const Table hidden = Parse(files.at(".B_Si.01_01"));
    EXPECT_EQ(HeaderOf(hidden).Jobs, jobs);
    EXPECT_EQ(HeaderOf(hidden).Samples, jobs);
    EXPECT_EQ(hidden.Rows.size(), 100u);
    EXPECT_EQ(HeaderOf(Parse(files.at("B_Si.01_01"))).Jobs, jobs);
    EXPECT_EQ(Parse(files.at("Amorph1D.dat")).Rows.size(), 100u);
    EXPECT_EQ(files.at("Ion.01.histo3D.bin").size(), 1000060u);
  }

  // How the second host is lost during a run.
  enum class Loss { DaemonKilled, LinkCut };

  // A run of 2 + 2 slaves loses the second host while the first host's slaves are held:
  // the master names the host once PVM finds it gone, drops its slaves with their jobs in
  // progress and ends the case on the first host.
  void ExpectSecondHostDropped(const std::string& input, Loss loss);

  std::unique_ptr<TwoHosts> hosts;
};

std::string ProcessLink(pid_t pid, const char* link) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/" + link, error).string();
}
}  // namespace

TEST_F(TwoHostsTest, AWholeRunHasSlavesOnBothHostsEachFromItsOwnHostsDirectories) {
  Prepare("both.in", BoronInSilicon(200), Load(2, 2));
  std::unique_ptr<Master> master = first().Start({"both.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 1)) << master->OutputSoFar();
  // Each slave runs its own host's copy of the program in its own host's directory.
  const std::vector<pid_t> onFirst = FirstSlaves(*master), onSecond = hosts->SecondTasks();
  EXPECT_EQ(onFirst.size(), 2u);
  EXPECT_EQ(onSecond.size(), 2u);
  for (pid_t slave : onFirst) {
    EXPECT_EQ(ProcessLink(slave, "exe"), hosts->FirstPrograms() + "/kestrane");
    EXPECT_EQ(ProcessLink(slave, "cwd"), first().Work);
  }
  for (pid_t slave : onSecond) {
    EXPECT_EQ(ProcessLink(slave, "exe"), hosts->SecondPrograms() + "/kestrane");
    EXPECT_EQ(ProcessLink(slave, "cwd"), hosts->SecondWork());
  }

  const RunResult run = master->Wait();
  ExpectNoError(run);
  EXPECT_NE(run.Out.find(Starting(2, TwoHosts::FirstHost, Terminal::Correct.Word) + "\n" +
                         Starting(2, TwoHosts::SecondHost, Terminal::Correct.Word) +
                         "\n# Total slaves started : 4\n"),
            std::string::npos)
      << run.Out;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(200));
  ExpectCaseWritten("both.in", 200);
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
  // The second host's slaves read the input there and echoed it into their output
  // directory; the results are the master's, on the first host.
  EXPECT_EQ(ReadFile(hosts->SecondWork() + "/Dboth.in/Parameters.out"),
            ReadFile(In("Dboth.in/Parameters.out")));
  EXPECT_EQ(ReadDirectory(hosts->SecondWork() + "/Dboth.in").size(), 1u);
}

TEST_F(TwoHostsTest, AHostOutsideTheVirtualMachineIsNamedAndTheOthersRunWithoutIt) {
  const struct {
    const char* what;
    std::string load;
    int status, started;
  } cases[] = {
      {"with the others", std::string(AbsentHost) + " 2\n" + Load(1, 1), 0, 2},
      {"alone", std::string(AbsentHost) + " 2\n", 255, 0},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = "absent" + std::to_string(++run) + ".in";
    Prepare(input, BoronInSilicon(40), c.load);
    const RunResult result = first().Run({input});
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Status, c.status) << result.Err;
    EXPECT_NE(result.Out.find(Starting(2, AbsentHost, Terminal::Error.Word) + "\n"),
              std::string::npos)
        << result.Out;
    EXPECT_NE(result.Err.find("\n\tUnknown host"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find(std::string(AbsentHost) + " is not in the virtual machine"),
              std::string::npos)
        << result.Err;
    EXPECT_NE(result.Out.find("# Total slaves started : " + std::to_string(c.started) + "\n"),
              std::string::npos)
        << result.Out;
    if (c.started > 0) {
      EXPECT_EQ(JobNumbers(result.Out), OneTo(40));
      ExpectCaseWritten(input, 40);
    } else {
      EXPECT_TRUE(JobNumbers(result.Out).empty());
    }
    EXPECT_TRUE(hosts->WaitUntilNoTask());
  }
}


void TwoHostsTest::ExpectSecondHostDropped(const std::string& input, Loss loss) {
  Prepare(input, BoronInSilicon(600), Load(2, 2));
  std::unique_ptr<Master> master = first().Start({input});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 10)) << master->OutputSoFar();
  ASSERT_EQ(hosts->SecondTasks().size(), 2u);
  const std::string left = "# Warning: master, host " + std::string(TwoHosts::SecondHost) +
                           " has left the virtual machine";
  {
    // PVM takes minutes to find a host gone; the first host's slaves wait meanwhile,
    // so that the case is still running when the master hears of it.
    const Stopped waiting(FirstSlaves(*master));
    ASSERT_EQ(waiting.Pids.size(), 2u);
    if (loss == Loss::DaemonKilled) {
      ASSERT_EQ(kill(hosts->SecondDaemon(), SIGKILL), 0);
      EXPECT_TRUE(WaitUntil([&] { return hosts->SecondTasks().empty(); }))
          << "the second host's slaves outlive their daemon";
    } else {
      ASSERT_TRUE(hosts->CutOffSecondHost());
    }
    // A daemon finds a peer gone when a packet to it stays unanswered through all its
    // retries (about three minutes); a silent peer gets its first packet only with the
    // next keep-alive, minutes later. A console on the first host asks every host at its
    // start, so its packet goes out now; it ends once the daemon has given the host up.
    const std::unique_ptr<Master> console =
        first().StartConsole("mstat " + std::string(TwoHosts::SecondHost) + "\n");
    // That is close to a hang bound: this wait gets two.
    const auto noticed = [&] { return master->ErrorsSoFar().find(left) != std::string::npos; };
    ASSERT_TRUE(WaitUntil(noticed) || WaitUntil(noticed))
        << "the master has not noticed that the second host is gone:\n"
        << master->ErrorsSoFar();
    EXPECT_FALSE(console->Wait().TimedOut);
  }
  const RunResult run = master->Wait();
  ExpectNoError(run);
  // The host's notice names it; each of its slaves is dropped, by that notice or by the
  // slave's own task-exit notice, whichever PVM sends first.
  const std::size_t at = run.Err.find(left + " (its PVM daemon has ended or cannot be reached)");
  ASSERT_NE(at, std::string::npos) << run.Err;
  EXPECT_EQ(CountOccurrences(run.Err, left), 1) << run.Err;
  const std::string line = run.Err.substr(at, run.Err.find('\n', at) - at);
  const std::string slaves = "; its slaves", dropped = " and their jobs in progress are dropped";
  const std::size_t list = line.find(slaves);
  const std::string listed =
      list == std::string::npos ? "" : line.substr(list, line.find(dropped) - list);
  EXPECT_EQ(
      CountOccurrences(listed, " t") + CountOccurrences(run.Err, "# Warning: master, slave t"), 2)
      << run.Err;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(600));
  ExpectCaseWritten(input, 600);
}

TEST_F(TwoHostsTest, WhenTheSecondDaemonDiesItsSlavesAreDroppedAndTheFirstHostEndsTheCase) {
  ExpectSecondHostDropped("killed.in", Loss::DaemonKilled);
}

TEST_F(TwoHostsTest, WhenTheSecondHostIsCutOffItsSlavesAreDroppedAndTheFirstHostEndsTheCase) {
  ExpectSecondHostDropped("cut.in", Loss::LinkCut);
  // Nothing can tell the cut-off host's slaves that the run is over: its daemon ends them.
  hosts->Stop();
}

// With the first host's slaves running, the case ends on them either before PVM finds the
// second host gone, or, when the master waits for the second message of a job that the
// cut split, once it has found it gone; either way the run ends normally.
TEST_F(TwoHostsTest, WhenTheSecondHostIsCutOffTheFirstHostEndsTheCaseWhicheverComesFirst) {
  Prepare("ends.in", BoronInSilicon(300), Load(2, 2));
  std::unique_ptr<Master> master = first().Start({"ends.in"});
  ASSERT_TRUE(master->WaitForLines(CountIonLines, 10)) << master->OutputSoFar();
  ASSERT_TRUE(hosts->CutOffSecondHost());
  // As above: a console's packet makes the daemon find the host gone within minutes.
  const std::unique_ptr<Master> console =
      first().StartConsole("mstat " + std::string(TwoHosts::SecondHost) + "\n");
  const RunResult run = master->Wait();
  ExpectNoError(run);
  EXPECT_LE(CountOccurrences(run.Err, "host " + std::string(TwoHosts::SecondHost) +
                                          " has left the virtual machine"),
            1)
      << run.Err;
  EXPECT_EQ(JobNumbers(run.Out), OneTo(300));
  ExpectCaseWritten("ends.in", 300);
  EXPECT_EQ(Lines(ReadFile(In("Total_time"))).size(), 1u);
  hosts->Stop();
}
