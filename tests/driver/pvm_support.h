// Real PVM for the driver tests: a private daemon per test (its own PVM_TMP and working
// directory, tasks started from a given program directory), runs of the kestrane
// executable under it, and the processes that belong to a daemon, so a test can check
// that none is left behind. Every wait lasts until its event; only a hang (see
// support/wait.h) ends it early. Physics tables come from the suite's shared table
// directories, filled before the tests run. A daemon whose test failed prints its log,
// which holds everything the tasks wrote.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// How a started program ended.
struct RunResult {
  bool TimedOut = false;
  int Status = -1;  // exit status, -1 when it ended by a signal
  int Signal = 0;   // the signal that ended it, 0 when it exited
  std::string Out, Err;
};

// A process started by a test (a kestrane master, or a tool it needs).
class Master {
 public:
  Master(pid_t pid, std::string outPath, std::string errPath)
      : Pid(pid), OutPath(std::move(outPath)), ErrPath(std::move(errPath)) {}
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;
  ~Master();  // kills a process that is still running

  // Waits until it ends; a process that hangs is killed and the result says TimedOut.
  RunResult Wait();
  // Waits until the standard output holds `count` lines that contain `text`; false
  // when the process ended (or hung) first.
  bool WaitForLines(const std::string& text, int count) const;
  // The same with the lines counted by `lines` in the output so far.
  bool WaitForLines(int (*lines)(const std::string& out), int count) const;
  std::string OutputSoFar() const;
  std::string ErrorsSoFar() const;

  const pid_t Pid;

 private:
  const std::string OutPath, ErrPath;
  bool Reaped = false;
};

// Starts `program` (a path) with `arguments` (argv[0] first) and the environment in
// `directory`, with `input` as its standard input; its input and output are kept in
// files of `directory`.
std::unique_ptr<Master> StartProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     std::vector<std::string> environment,
                                     const std::string& directory, const std::string& input);

// Processes that carry the environment entry ("NAME=value"), without this test process.
std::vector<pid_t> ProcessesWith(const std::string& entry);

// The host a daemon runs as.
struct DaemonHost {
  std::string Name = "localhost";  // PVM's -n
  std::string LaterHosts;          // further host-file lines, for hosts that join later
  // A command that every process talking to the daemon (the daemon itself, masters,
  // consoles) runs under, e.g. {"ip", "netns", "exec", NAME} for a network namespace.
  std::vector<std::string> Launcher;
  // Where its working directory and PVM_TMP are made (default: the temporary directory).
  std::string Directory;
};

class PrivateDaemon {
 public:
  // Starts pvmd; its tasks find bare program names in `programDirectory` and run in a
  // fresh working directory. `extraEnvironment` ("NAME=value", replacing the variable)
  // goes to the daemon, hence to its tasks, and to the masters.
  explicit PrivateDaemon(std::string programDirectory = KESTRANE_BINARY_DIR,
                         std::vector<std::string> extraEnvironment = {},
                         DaemonHost host = {});
  PrivateDaemon(const PrivateDaemon&) = delete;
  PrivateDaemon& operator=(const PrivateDaemon&) = delete;
  // Stops the daemon, kills whatever of it is left and removes its directories.
  ~PrivateDaemon();

  bool Running() const { return Pid > 0; }
  // Stops the daemon (SIGTERM, which also ends its tasks) and waits for it; one that
  // hangs in its handler is killed after a while.
  void Stop();
  // Kills the daemon at once (SIGKILL), as a crash would; its tasks are left to notice.
  void Kill();

  // The environment of a master under this daemon (also the daemon's own).
  std::vector<std::string> Environment() const;
  // Runs the kestrane executable in the working directory with the arguments.
  struct StartOptions {
    std::string Input;                     // its standard input
    std::string Name = "kestrane";         // its argv[0], which is what it spawns
    std::vector<std::string> Environment;  // "NAME=value" for this process only
  };
  std::unique_ptr<Master> Start(const std::vector<std::string>& arguments,
                                const StartOptions& options) const;
  std::unique_ptr<Master> Start(const std::vector<std::string>& arguments) const {
    return Start(arguments, StartOptions{});
  }
  RunResult Run(const std::vector<std::string>& arguments, const StartOptions& options) const {
    return Start(arguments, options)->Wait();
  }
  RunResult Run(const std::vector<std::string>& arguments) const {
    return Run(arguments, StartOptions{});
  }
  // Starts the PVM console with `commands` as its standard input.
  std::unique_ptr<Master> StartConsole(const std::string& commands) const;

  // Processes that carry this daemon's PVM_TMP (masters, slaves, their children),
  // without the daemon itself and this test process.
  std::vector<pid_t> Tasks() const;
  // Waits until Tasks() is empty; false when some stay alive (a hang).
  bool WaitUntilNoTask() const;

  // The daemon's log, where the tasks' standard output and error end up, and its path.
  std::string TaskLog() const;
  std::string TaskLogPath() const;
  // Prints the log's path and contents on the error stream.
  void ReportTaskLog() const;

  const std::string Work;  // working directory of the master and the tasks
  const std::string Tmp;   // PVM_TMP

 private:
  // Removes the address files that a daemon that did not stop itself leaves behind.
  void RemoveStaleFiles() const;

  // Starts `program` in the working directory under the host's launcher.
  std::unique_ptr<Master> StartHere(const std::string& program, std::vector<std::string> arguments,
                                    std::vector<std::string> environment,
                                    const std::string& input) const;

  std::vector<std::string> Environment_;
  std::vector<std::string> Launcher;
  pid_t Pid = -1;
};

// Enrols this test process in a daemon of its own (started on first use, stopped when
// the tests end), so that the test can send, receive and spawn as a PVM task.
PrivateDaemon& EnrolledDaemon();

// The test process's environment without anything that would lead a run elsewhere (PVM's
// variables, the table directories, DISPLAY and the KESTRANE_ settings).
std::vector<std::string> BaseEnvironment();

// A fresh directory in `parent` (default: the temporary directory), named from `stem`.
std::string MakeTempDirectory(const std::string& stem, const std::string& parent = "");

// Files of the working directory.
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Every regular file of a directory, by name, with its contents.
std::map<std::string, std::string> ReadDirectory(const std::string& directory);
// The lines of a text.
std::vector<std::string> Lines(const std::string& text);
int CountOccurrences(const std::string& text, const std::string& part);

// A small input: boron at low energy into <100> silicon, `implants` ions per case, and
// `extra` added at the end (further keywords or cases). Its results go to
// "D" + name.
std::string BoronInSilicon(int implants, const std::string& extra = "");

// A daemon now and then hangs in its own SIGTERM handler (about once in some hundreds
// of stops); one that has not ended after this long is killed, as scripts/pvm.sh does.
inline constexpr double DaemonStopSeconds = 10.0;
