// The master against stand-in slaves (this test executable, started by the master
// through a daemon whose program directory holds it under the master's name; see
// fake_slave_support.cpp): the seeds and case index each slave gets, the replies, and
// the refusal of messages that no slave of this program sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "core/ranmar.h"
#include "driver/messages.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {
// A program directory whose "kestrane" is this test executable.
std::string StandInDirectory() {
  std::string pattern = (fs::temp_directory_path() / "kestrane-stand-in-XXXXXX").string();
  const std::string made = mkdtemp(pattern.data());
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), made + "/kestrane");
  return made;
}

struct StandIns {
  explicit StandIns(const std::string& mode)
      : programs(StandInDirectory()), daemon(programs, {"KESTRANE_FAKE_SLAVE=" + mode}) {}
  ~StandIns() {
    daemon.Stop();
    EXPECT_TRUE(daemon.WaitUntilNoTask());
    fs::remove_all(programs);
  }
  std::string In(const std::string& name) const { return daemon.Work + "/" + name; }
  const std::string programs;
  PrivateDaemon daemon;
};

struct Received {
  int Seed1, Seed2, CaseIndex;
  bool operator<(const Received& o) const {
    return std::tie(CaseIndex, Seed1, Seed2) < std::tie(o.CaseIndex, o.Seed1, o.Seed2);
  }
  bool operator==(const Received&) const = default;
};
}  // namespace

TEST(StandInSlaves, EveryCaseStartsItsOwnSlavesWithTheNextSeedsOfTheMaster) {
  StandIns run("record");
  WriteFile(run.In("seeds.in"),
            BoronInSilicon(4, "Verbose On\nNextSimulation NumberOfImplants 3\n"));
  WriteFile(run.In("load"), "localhost 2\n");
  const RunResult result = run.daemon.Run({"seeds.in"});
  ASSERT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Status, 0) << result.Err;

  std::multiset<Received> received;
  std::set<std::string> tids;
  std::map<std::string, int> caseOf;
  std::map<std::string, double> firstDamage;  // of each slave's replies before its first job
  int replies = 0;
  std::istringstream lines(ReadFile(run.In("fake-slaves")));
  for (std::string kind; lines >> kind;) {
    if (kind == "seeds") {
      std::string tid;
      Received r{};
      lines >> tid >> r.Seed1 >> r.Seed2 >> r.CaseIndex;
      tids.insert(tid);
      received.insert(r);
      caseOf[tid] = r.CaseIndex;
    } else if (kind == "first") {
      std::string tid;
      int depths = 0, damage = 0, caseIndex = -1;
      lines >> tid >> depths >> damage >> firstDamage[tid] >> caseIndex;
      EXPECT_EQ(caseIndex, caseOf[tid]);
      EXPECT_EQ(depths, DepthsWireBytes);
      EXPECT_EQ(damage, HistoWireBytes);
    } else {
      int depths = 0, damage = 0;
      lines >> depths >> damage;
      EXPECT_EQ(depths, DepthsWireBytes);
      EXPECT_EQ(damage, HistoWireBytes);
      ++replies;
    }
  }
  // Two slaves per case, four tasks in all; the master's generator, seeded from Seed1
  // and Seed2 of the input, gives two draws per slave and goes on in the next case.
  EXPECT_EQ(tids.size(), 4u);
  EXPECT_GE(replies, 2);
  Ranmar master(11, 22);
  std::multiset<Received> expected;
  for (int caseIndex : {0, 0, 1, 1}) {
    const int seed1 = static_cast<int>(master.Draw() * 30000.0);
    const int seed2 = static_cast<int>(master.Draw() * 30000.0);
    expected.insert({seed1, seed2, caseIndex});
  }
  EXPECT_TRUE(received == expected);
  // Every slave's first job starts from the master's damage: none in the first case,
  // that of the first case's 4 jobs (each 1e-5 per A^3 in each of the 100 bins) in the
  // second.
  ASSERT_EQ(firstDamage.size(), 4u);
  for (const auto& [tid, damage] : firstDamage) {
    SCOPED_TRACE(tid);
    EXPECT_NEAR(damage, caseOf.at(tid) == 0 ? 0.0 : 4 * 100 * 1e-5, 1e-7);
  }
  // The end-of-case statistics sum the counters of the merged jobs (per job 10
  // collisions, 2 repeated partners, 3 re-orientations, 20 partners and a crowded turn).
  for (const char* line :
       {"Simultaneous col. = 8 vs 40 total collisions (20 %)\n",
        "Simultaneous col. = 6 vs 30 total collisions (20 %)\n", "NSimMean          = 2 at/col\n",
        "RotationMean      = 0.3 rot/total_iterations\n", "Crowded turns     = 4 (",
        "Crowded turns     = 3 ("})
    EXPECT_NE(result.Out.find(line), std::string::npos) << line << result.Out;
  for (const Received& r : received) {
    EXPECT_GE(r.Seed1, 0);
    EXPECT_LT(r.Seed1, 30000);
    EXPECT_GE(r.Seed2, 0);
    EXPECT_LT(r.Seed2, 30000);
  }
}

TEST(StandInSlaves, MalformedJobsAreRefusedAndTheirSlaveStopped) {
  const struct {
    const char* mode;
    const char* message;
  } cases[] = {
      {"count", "a particle message of slave t"},
      {"status", "a particle message of slave t"},
      {"species", "a particle message of slave t"},
      {"position", "a particle message of slave t"},
      {"damage", "a damage message of slave t"},
      {"vanish", " has ended on an error (its messages are in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    StandIns run(c.mode);
    WriteFile(run.In("bad.in"), BoronInSilicon(5));
    WriteFile(run.In("load"), "localhost 1\n");
    const RunResult result = run.daemon.Run({"bad.in"});
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Status, 255);
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("# Error: master, every slave of case 1 has ended on an error (their "
                              "messages are in " +
                              run.daemon.TaskLogPath() +
                              "); no job was merged and the case is not written; the run stops\n"),
              std::string::npos)
        << result.Err;
    EXPECT_FALSE(FileExists(run.In("Dbad.in/.B_Si.01_01")));
    EXPECT_FALSE(FileExists(run.In("Dbad.in/B_Si.01_01")));
    EXPECT_TRUE(run.daemon.WaitUntilNoTask());
  }
}

// A master whose slaves have all been silent for the set time says so once, naming
// them, and goes on waiting; an interrupt still reaches it.
TEST(StandInSlaves, SilentSlavesAreNamedOnceAndTheMasterGoesOnWaiting) {
  StandIns run("silent");
  WriteFile(run.In("wait.in"), BoronInSilicon(5));
  WriteFile(run.In("load"), "localhost 2\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"KESTRANE_SLAVE_SILENCE=0.5"};
  std::unique_ptr<Master> master = run.daemon.Start({"wait.in"}, options);
  const std::string warning = "# Warning: master, no slave has sent anything for 0.5 s (slaves t";
  WaitUntil([&] { return master->ErrorsSoFar().find(warning) != std::string::npos; });
  // Long enough for a second warning, were there one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(master->Pid, SIGINT);
  const RunResult result = master->Wait();
  ExpectCutShortBy(result, SIGINT);
  EXPECT_EQ(CountOccurrences(result.Err, warning), 1) << result.Err;
  const std::size_t at = result.Err.find(warning);
  ASSERT_NE(at, std::string::npos) << result.Err;
  const std::string line = result.Err.substr(at, result.Err.find('\n', at) - at);
  const std::size_t named = line.find("(slaves") + 7;
  EXPECT_EQ(CountOccurrences(line.substr(named, line.find(';') - named), " t"), 2)
      << line;  // both slaves named
  EXPECT_NE(line.find("; the master goes on waiting (KESTRANE_SLAVE_SILENCE sets this time)"),
            std::string::npos)
      << line;
  EXPECT_NE(result.Out.find("Exiting PVM processes: be patient\n"), std::string::npos);
  // No job was merged, so there is no case to write.
  EXPECT_FALSE(FileExists(run.In("Dwait.in/.B_Si.01_01")));
  const std::string times = ReadFile(run.In("Total_time"));
  EXPECT_NE(times.find("\tcut short by SIGINT in case 1, after 0 of 5 jobs\n"), std::string::npos)
      << times;
}

TEST(StandInSlaves, ASilenceTimeThatIsNoNumberOfSecondsIsRefused) {
  StandIns run("silent");
  WriteFile(run.In("wait.in"), BoronInSilicon(5));
  WriteFile(run.In("load"), "localhost 1\n");
  for (const char* value : {"", "soon", "0", "-3", "5s", "nan"}) {
    SCOPED_TRACE(value);
    PrivateDaemon::StartOptions options;
    options.Environment = {std::string("KESTRANE_SLAVE_SILENCE=") + value};
    const RunResult result = run.daemon.Run({"wait.in"}, options);
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Status, 300 % 256);
    EXPECT_NE(result.Err.find(std::string("# Error: master, KESTRANE_SLAVE_SILENCE is \"") + value +
                              "\"; it must be a number of seconds above 0\n"),
              std::string::npos)
        << result.Err;
    EXPECT_EQ(CountOccurrences(result.Out, "# Starting "), 0);
  }
}

namespace {
// Starts the master on the stand-ins of the mode with the ions of a job forced, bounds
// its address space to what it holds once its slave runs and 24 MB more, lets the
// slave go and returns the end of the run.
RunResult RunWithBoundedMemory(StandIns& run, unsigned jobIons) {
  WriteFile(run.In("full.in"), BoronInSilicon(1000000, "REInterval 0\n"));
  WriteFile(run.In("load"), "localhost 1\n");
  PrivateDaemon::StartOptions options;
  options.Environment = {"KESTRANE_JOB_IONS=" + std::to_string(jobIons)};
  std::unique_ptr<Master> master = run.daemon.Start({"full.in"}, options);
  EXPECT_TRUE(WaitUntil([&] { return run.daemon.Tasks().size() >= 2; }));
  long size = 0;
  std::ifstream status("/proc/" + std::to_string(master->Pid) + "/status");
  for (std::string key; status >> key;)
    if (key == "VmSize:") status >> size;  // kB
  EXPECT_GT(size, 0);
  const rlimit bound{static_cast<rlim_t>(size + 24 * 1024) * 1024,
                     static_cast<rlim_t>(size + 24 * 1024) * 1024};
  EXPECT_EQ(prlimit(master->Pid, RLIMIT_AS, &bound, nullptr), 0) << std::strerror(errno);
  WriteFile(run.In("go"), "");
  return master->Wait();
}

// The ions merged, from the master's message of a case cut short by memory; 0 when the
// message is not there.
unsigned MergedBeforeMemoryRanOut(const RunResult& result) {
  std::smatch said;
  const bool found = std::regex_search(
      result.Err, said,
      std::regex("# Error: master, case 1: no memory is left for the results of job ([0-9]+); "
                 "the case is written from the ([0-9]+) jobs merged; the run stops\n"));
  EXPECT_TRUE(found) << result.Err;
  if (!found) return 0;
  const unsigned job = std::stoul(said[1]), merged = std::stoul(said[2]);
  EXPECT_EQ(job, merged + 1) << result.Err;
  return merged;
}

// The ions and samples in the header of the case's hidden profile.
std::pair<unsigned, unsigned> CaseFileCounts(const StandIns& run) {
  std::istringstream header(ReadFile(run.In("Dfull.in/.B_Si.01_01")));
  std::string mark;
  unsigned jobs = 0, samples = 0;
  double realIons = 0;
  header >> mark >> jobs >> realIons >> samples;
  EXPECT_TRUE(FileExists(run.In("Dfull.in/B_Si.01_01")));
  return {jobs, samples};
}
}  // namespace

// The master's address space is bounded while slaves send jobs of many records: when its
// memory runs out it writes the ions merged so far, as after an interrupt, and stops
// with a message and the no-memory status. Jobs of one ion each hold 2000 records; in
// jobs of 50 ions the first ion holds 2000 and the others one each, and the ions of a
// job cut short by the memory stay merged. (The address sanitizer reserves more
// address space than any bound that would run out here.)
TEST(StandInSlaves, AMasterOutOfMemoryWritesWhatItMergedAndStops) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space bound cannot hold under the address sanitizer";
#endif
  for (const unsigned jobIons : {1u, 50u}) {
    SCOPED_TRACE(jobIons);
    StandIns run("flood");
    const RunResult result = RunWithBoundedMemory(run, jobIons);
    ASSERT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Status, 302 % 256) << result.Err;
    const unsigned merged = MergedBeforeMemoryRanOut(result);
    EXPECT_GT(merged, 0u) << result.Err;
    const unsigned floods = (merged + jobIons - 1) / jobIons;
    EXPECT_EQ(CaseFileCounts(run), std::make_pair(merged, 2000 * floods + (merged - floods)));
  }
}

// A job larger than the memory left fails in PVM's own buffers, which PVM reports as a
// daemon that does not answer: the master ends as when its own memory runs out.
TEST(StandInSlaves, AMasterWhosePvmBuffersFindNoMemoryWritesWhatItMergedAndStops) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space bound cannot hold under the address sanitizer";
#endif
  StandIns run("deluge");
  const RunResult result = RunWithBoundedMemory(run, 10);
  ASSERT_FALSE(result.TimedOut);
  EXPECT_EQ(result.Status, 302 % 256) << result.Err;
  EXPECT_NE(result.Err.find("fr_new() can't get memory"), std::string::npos) << result.Err;
  // The 20 jobs before the large one.
  EXPECT_EQ(MergedBeforeMemoryRanOut(result), 200u);
  EXPECT_EQ(CaseFileCounts(run), std::make_pair(200u, 200u));
}
