/*
 * Runs test processes under a private PVM daemon and collects what they print. Spawn forks each
 * program into its own process group with its streams on files, so that Master can poll those
 * files while it runs, reap it with a time limit, or kill the whole group. PrivateDaemon owns two
 * temporary directories, Work for the runs and Tmp for the daemon; its environment, with PVM_TMP
 * pointing at Tmp, goes to every master and console it starts and is also how Tasks finds the
 * processes left behind. EnrolledDaemon enrols the test process itself with one such daemon, and a
 * global test environment ends both after the last test.
 */
#include "driver/pvm_support.h"

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/format.h"
#include "support/table_cache.h"
#include "support/wait.h"

extern char** environ;

namespace fs = std::filesystem;

std::vector<std::string> BaseEnvironment() {
  // "PVM_" drops every PVM variable, while the other prefixes end in '=' so they match only that
  // exact variable.
  const char* dropped[] = {"PVM_", "TABLES3DDIR=", "EDTDIR=", "DISPLAY=", "KESTRANE_"};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool keep = true;
    for (const char* prefix : dropped) keep = keep && text.rfind(prefix, 0) != 0;
    if (keep) environment.push_back(text);
  }
  return environment;
}

namespace {

// The environment with the entries of `extra` added, each replacing its variable.
std::vector<std::string> Merged(std::vector<std::string> environment,
                                const std::vector<std::string>& extra) {
  for (const std::string& entry : extra) {
    // The name keeps its '=', so "PATH=..." replaces PATH but leaves a variable such as PATHEXT
    // alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  return environment;
}

// The pointers point into the strings' own buffers, so `texts` must outlive them and stay
// unchanged; the trailing null ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `program` in its own process group, in `directory`, with the streams redirected
// to the files.
pid_t Spawn(const std::string& program, std::vector<std::string> arguments,
            std::vector<std::string> environment, const std::string& directory,
            const std::string& in, const std::string& out, const std::string& err) {
  // Both lists are built before the fork, so the child only has to open files and exec.
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Its own group lets a later kill(-Pid) reach the program together with any children it starts.
  setpgid(0, 0);
  const int input = open(in.c_str(), O_RDONLY);
  const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // 126 means the files or the directory could not be opened and 127 that the exec failed, so a
  // caller can tell these from the program's own exit codes.
  if (chdir(directory.c_str()) != 0 || input < 0 || output < 0 || error < 0) _exit(126);
  dup2(input, 0);
  dup2(output, 1);
  dup2(error, 2);
  // Closing every descriptor above 2 also closes the three opened above, now duplicated, and keeps
  // the child from holding the test's files open.
  closefrom(3);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// Waits for the process to end; true when it ended (and was reaped), false when it hung.
bool Reap(pid_t pid, int& status, double seconds = HangSeconds) {
  return WaitUntil(
      [&] {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, and that counts as ended too.
        return done == pid || (done < 0 && errno == ECHILD);
      },
      seconds);
}

bool Ended(pid_t pid) {
  // WNOWAIT leaves the child unreaped, so a later Reap still gets its status; with WNOHANG a child
  // still running leaves si_pid at the 0 set here.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}
}  // namespace

std::string MakeTempDirectory(const std::string& stem, const std::string& parent) {
  const fs::path directory = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
  std::string pattern = (directory / (stem + "XXXXXX")).string();
  const char* made = mkdtemp(pattern.data());
  if (!made) ADD_FAILURE() << "cannot create a directory from " << pattern;
  // On failure the pattern, still ending in XXXXXX, is returned so the caller gets a path it can
  // report.
  return made ? made : pattern;
}

// ---------------------------------------------------------------------------- Master

Master::~Master() {
  // A master that was never waited for is killed with its whole group and reaped, so that no
  // process outlives the test.
  if (Reaped) return;
  kill(-Pid, SIGKILL);
  int status = 0;
  waitpid(Pid, &status, 0);
}

RunResult Master::Wait() {
  RunResult result;
  int status = 0;
  // A run that hangs past HangSeconds is killed and then waited for without a limit, so `status`
  // still gets set.
  if (!Reap(Pid, status)) {
    result.TimedOut = true;
    kill(-Pid, SIGKILL);
    waitpid(Pid, &status, 0);
  }
  Reaped = true;
  // Status is filled only for a normal exit and Signal only for a signal, so a caller can tell the
  // two apart.
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  result.Out = ReadFile(OutPath);
  result.Err = ReadFile(ErrPath);
  return result;
}

bool Master::WaitForLines(const std::string& text, int count) const {
  const auto seen = [&] { return CountOccurrences(OutputSoFar(), text) >= count; };
  // Waiting stops early once the process has ended, and the final check still counts lines that it
  // wrote just before ending.
  WaitUntil([&] { return seen() || Ended(Pid); });
  return seen();
}

bool Master::WaitForLines(int (*lines)(const std::string& out), int count) const {
  const auto seen = [&] { return lines(OutputSoFar()) >= count; };
  WaitUntil([&] { return seen() || Ended(Pid); });
  return seen();
}

// Polled while the program runs: a file that does not exist yet reads as an empty string.
std::string Master::OutputSoFar() const { return ReadFile(OutPath); }

std::string Master::ErrorsSoFar() const { return ReadFile(ErrPath); }

std::unique_ptr<Master> StartProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     std::vector<std::string> environment,
                                     const std::string& directory, const std::string& input) {
  // The counter gives every start in this process its own stems (.run1, .run2, ...) in the
  // directory, so the outputs of earlier runs stay readable.
  static int runs = 0;
  const std::string stem = directory + Format("/.run%d", ++runs);
  // The input file is written before the fork, so the child's standard input reads it whole.
  WriteFile(stem + ".in", input);
  const pid_t pid = Spawn(program, arguments, std::move(environment), directory, stem + ".in",
                          stem + ".out", stem + ".err");
  return std::make_unique<Master>(pid, stem + ".out", stem + ".err");
}

std::vector<pid_t> ProcessesWith(const std::string& entry) {
  std::vector<pid_t> processes;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    // Only the numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    // This process is skipped, since EnrolledDaemon may have set the same variable in it.
    if (pid == getpid()) continue;
    std::ifstream in(process.path() / "environ", std::ios::binary);
    // The environ file holds NUL-separated entries; one that cannot be read gives no entries and
    // so no match.
    for (std::string variable; std::getline(in, variable, '\0');) {
      if (variable == entry) {
        processes.push_back(pid);
        break;
      }
    }
  }
  return processes;
}

// --------------------------------------------------------------------- PrivateDaemon

PrivateDaemon::PrivateDaemon(std::string programDirectory, std::vector<std::string> extra,
                             DaemonHost host)
    : Work(MakeTempDirectory("kestrane-run-", host.Directory)),
      Tmp(MakeTempDirectory("kestrane-pvm-", host.Directory)),
      Launcher(std::move(host.Launcher)) {
  // The tables are shared between daemons; only Work and Tmp are private to this one.
  const std::string tables = SharedTableDirectory("TABLES3DDIR");
  const std::string densities = SharedTableDirectory("EDTDIR");
  ProvideRadialDensities(densities, {5, 14});
  Environment_ = BaseEnvironment();
  Environment_.push_back("PVM_TMP=" + Tmp);
  Environment_.push_back("PVM_ALLOW_ROOT=1");
  Environment_.push_back("PVM_EXPORT=TABLES3DDIR:EDTDIR");
  Environment_.push_back("TABLES3DDIR=" + tables);
  Environment_.push_back("EDTDIR=" + densities);
  // Entries of `extra` are merged last, so they replace any of the defaults above.
  Environment_ = Merged(Environment_, extra);

  const std::string hostFile = Tmp + "/hostfile";
  // The "*" line sets the executable path and working directory for every host; later hosts are
  // added after the daemon's own.
  WriteFile(hostFile,
            "* ep=" + programDirectory + " wd=" + Work + "\n" + host.Name + "\n" + host.LaterHosts);
  std::vector<std::string> command = Launcher;
  command.insert(command.end(), {"/usr/bin/pvmd", "-n" + host.Name, hostFile});
  // The daemon's standard output and error both go to pvmd.out, which a failed start reports.
  Pid = Spawn(command.front(), command, Environment_, Tmp, "/dev/null", Tmp + "/pvmd.out",
              Tmp + "/pvmd.out");
  // Its address file appears before it is whole, and a task that reads it half-written
  // cannot reach the daemon: it is ready once the file has a content and the daemon has
  // logged that it is ready.
  const std::string address = Tmp + Format("/pvmd.%d", static_cast<int>(getuid()));
  const auto ready = [&] {
    std::error_code error;
    return fs::file_size(address, error) > 0 && !error &&
           TaskLog().find(" ready ") != std::string::npos;
  };
  // Waiting also ends when the daemon has exited, so a failed start is reported without waiting
  // out the full time.
  WaitUntil([&] { return ready() || Ended(Pid); });
  if (!ready()) {
    ADD_FAILURE() << "the PVM daemon did not start:\n" << ReadFile(Tmp + "/pvmd.out");
    Stop();
  }
}

PrivateDaemon::~PrivateDaemon() {
  // The daemon is stopped before the log is reported and tasks are killed, so it starts no new
  // ones.
  Stop();
  if (::testing::Test::HasFailure()) ReportTaskLog();
  // Tasks are found by their PVM_TMP entry, and any that outlived the daemon are killed.
  for (pid_t pid : Tasks()) kill(pid, SIGKILL);
  std::error_code ignored;
  fs::remove_all(Work, ignored);
  fs::remove_all(Tmp, ignored);
}

void PrivateDaemon::Stop() {
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    int status = 0;
    // Failing to stop within DaemonStopSeconds is printed, then the daemon is killed.
    if (!Reap(Pid, status, DaemonStopSeconds)) {
      std::fprintf(stderr, "the PVM daemon did not end on SIGTERM within %g s; it is killed\n",
                   DaemonStopSeconds);
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    // Setting Pid to -1 makes any later Stop or Kill do nothing.
    Pid = -1;
    // A daemon ended before its signal handler was set leaves its address file.
    RemoveStaleFiles();
  }
}

void PrivateDaemon::Kill() {
  if (Pid <= 0) return;
  kill(Pid, SIGKILL);
  int status = 0;
  waitpid(Pid, &status, 0);
  Pid = -1;
  RemoveStaleFiles();
}

// With the address file of a daemon that is gone, a later task would retry to reach it
// for seconds.
void PrivateDaemon::RemoveStaleFiles() const {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Tmp, ignored)) {
    const std::string name = entry.path().filename().string();
    // The pvmd.* and pvmtmp* files that a gone daemon leaves are removed.
    if (name.rfind("pvmd.", 0) == 0 || name.rfind("pvmtmp", 0) == 0) fs::remove(entry, ignored);
  }
}

std::vector<std::string> PrivateDaemon::Environment() const { return Environment_; }

std::unique_ptr<Master> PrivateDaemon::Start(const std::vector<std::string>& arguments,
                                             const StartOptions& options) const {
  // options.Name becomes argv[0], so the master runs under the name it is given.
  std::vector<std::string> argv{options.Name};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return StartHere(KESTRANE_BINARY_DIR "/kestrane", argv, Merged(Environment_, options.Environment),
                   options.Input);
}

std::unique_ptr<Master> PrivateDaemon::StartConsole(const std::string& commands) const {
  return StartHere("/usr/bin/pvm", {"pvm"}, Environment_, commands);
}

std::unique_ptr<Master> PrivateDaemon::StartHere(const std::string& program,
                                                 std::vector<std::string> arguments,
                                                 std::vector<std::string> environment,
                                                 const std::string& input) const {
  if (Launcher.empty()) return StartProgram(program, arguments, std::move(environment), Work, input);
  // The launcher looks the program up through PATH, so that it runs under the name it is
  // given (argv[0]), as a master started by its bare name does.
  std::vector<std::string> command = Launcher;
  command.insert(command.end(), arguments.begin(), arguments.end());
  const char* path = std::getenv("PATH");
  environment = Merged(std::move(environment),
                       {"PATH=" + fs::path(program).parent_path().string() + ":" +
                        (path ? path : "/usr/bin:/bin")});
  return StartProgram(command.front(), command, std::move(environment), Work, input);
}

std::vector<pid_t> PrivateDaemon::Tasks() const {
  std::vector<pid_t> tasks = ProcessesWith("PVM_TMP=" + Tmp);
  // The daemon carries the same PVM_TMP entry, so it is removed here to leave only its tasks.
  std::erase(tasks, Pid);
  return tasks;
}

bool PrivateDaemon::WaitUntilNoTask() const {
  return WaitUntil([&] { return Tasks().empty(); });
}

std::string PrivateDaemon::TaskLogPath() const {
  return Tmp + Format("/pvml.%d", static_cast<int>(getuid()));
}

std::string PrivateDaemon::TaskLog() const { return ReadFile(TaskLogPath()); }

void PrivateDaemon::ReportTaskLog() const {
  std::cerr << "The log of the PVM daemon, " << TaskLogPath()
            << ", with everything its tasks wrote:\n"
            << TaskLog() << "(end of " << TaskLogPath() << ")\n";
}

// ------------------------------------------------------------------- EnrolledDaemon

namespace {
PrivateDaemon* Enrolment = nullptr;

// Leaves PVM and stops the daemon once every test has run.
class EnrolmentEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!Enrolment) return;
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) Enrolment->ReportTaskLog();
    // pvm_exit unenrols this process before its daemon is deleted.
    pvm_exit();
    // The daemon may not have taken in the exit yet, and a stopping daemon ends its
    // tasks with SIGTERM.
    const sighandler_t previous = signal(SIGTERM, SIG_IGN);
    delete Enrolment;
    Enrolment = nullptr;
    signal(SIGTERM, previous);
  }
};
// The environment is registered while statics are initialised, before any test runs, so its
// TearDown runs after the last one.
[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new EnrolmentEnd);
}  // namespace

PrivateDaemon& EnrolledDaemon() {
  if (!Enrolment) {
    // Created on first use only; later calls return the same daemon until EnrolmentEnd deletes it.
    Enrolment = new PrivateDaemon();
    // PVM_TMP is set in this process so that pvm_mytid enrols it with this daemon and not another.
    setenv("PVM_TMP", Enrolment->Tmp.c_str(), 1);
    setenv("PVM_ALLOW_ROOT", "1", 1);
    const int self = pvm_mytid();
    if (self < 0) ADD_FAILURE() << "pvm_mytid failed with " << self;
  }
  return *Enrolment;
}

// ---------------------------------------------------------------------------- files

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps the text byte for byte; a failed write adds a failure but does not stop the
  // test.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string.
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::map<std::string, std::string> ReadDirectory(const std::string& directory) {
  std::map<std::string, std::string> files;
  std::error_code error;
  // A missing directory gives an empty map; only regular files are read, keyed by name.
  for (const auto& entry : fs::directory_iterator(directory, error))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline; a last line without one is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int CountOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string BoronInSilicon(int implants, const std::string& extra) {
  // Fixed seeds, with `implants` and `extra` being the only parts that vary.
  return "Atom B 5 11.009 519\n"
         "Atom Si 14 28.086 519\n"
         "ENERGY 3000 Tha 0 Phi 0 Dose 1e13\n"
         "NumberOfImplants " +
         std::to_string(implants) +
         "\n"
         "Seed1 11 Seed2 22\n"
         "XTal 2 6 0 0 0 15\n"
         "XTal 2 6 0.25 0.25 0.25 15\n"
         "HSTFile[ B_Si. ]\n" +
         extra;
}
