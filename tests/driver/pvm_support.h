// Real PVM for the driver tests: a private daemon per test (its own PVM_TMP and working
// directory, tasks started from a given program directory), runs of the kestrane
// executable under it with a time-out, and the processes that belong to a daemon, so a
// test can check that none is left behind. Physics tables go to a cache in the build
// tree shared by every test (their writers are atomic).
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

// A kestrane process started in a daemon's working directory.
class Master {
 public:
  Master(pid_t pid, std::string outPath, std::string errPath)
      : Pid(pid), OutPath(std::move(outPath)), ErrPath(std::move(errPath)) {}
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;
  ~Master();  // kills a process that is still running

  // Waits until it ends; after `seconds` it is killed and the result says TimedOut.
  RunResult Wait(double seconds);
  // Waits until the standard output holds `count` lines that contain `text`; false
  // when the process ended or the time ran out first.
  bool WaitForLines(const std::string& text, int count, double seconds) const;
  std::string OutputSoFar() const;

  const pid_t Pid;

 private:
  const std::string OutPath, ErrPath;
  bool Reaped = false;
};

class PrivateDaemon {
 public:
  // Starts pvmd; its tasks find bare program names in `programDirectory` and run in a
  // fresh working directory. `extraEnvironment` ("NAME=value", replacing the variable)
  // goes to the daemon, hence to its tasks, and to the masters.
  explicit PrivateDaemon(std::string programDirectory = KESTRANE_BINARY_DIR,
                         std::vector<std::string> extraEnvironment = {});
  PrivateDaemon(const PrivateDaemon&) = delete;
  PrivateDaemon& operator=(const PrivateDaemon&) = delete;
  // Stops the daemon, kills whatever of it is left and removes its directories.
  ~PrivateDaemon();

  bool Running() const { return Pid > 0; }
  // Stops the daemon (SIGTERM, which also ends its tasks) and waits for it; false when
  // it had to be killed.
  bool Stop();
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
  RunResult Run(const std::vector<std::string>& arguments, double seconds,
                const StartOptions& options) const {
    return Start(arguments, options)->Wait(seconds);
  }
  RunResult Run(const std::vector<std::string>& arguments, double seconds = 60.0) const {
    return Run(arguments, seconds, StartOptions{});
  }

  // Processes that carry this daemon's PVM_TMP (masters, slaves, their children),
  // without the daemon itself and this test process.
  std::vector<pid_t> Tasks() const;
  // Waits until Tasks() is empty; false when some are still alive after `seconds`.
  bool WaitUntilNoTask(double seconds) const;

  // The daemon's log, where the tasks' standard output and error end up.
  std::string TaskLogPath() const;
  std::string TaskLog() const;

  const std::string Work;  // working directory of the master and the tasks
  const std::string Tmp;   // PVM_TMP

 private:
  // Removes the address files that a daemon that did not stop itself leaves behind.
  void RemoveStaleFiles() const;

  std::vector<std::string> Environment_;
  pid_t Pid = -1;
};

// Enrols this test process in a daemon of its own (started on first use, stopped when
// the tests end), so that the test can send, receive and spawn as a PVM task.
PrivateDaemon& EnrolledDaemon();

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
