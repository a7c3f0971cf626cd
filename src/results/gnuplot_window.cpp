#include "results/gnuplot_window.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

extern char** environ;

namespace {
// The windows are x11 windows: gnuplot's own default terminal may be another one.
// Without a display the x11 terminal fails at every plot and garbles the command after
// it; the text terminal draws into nothing instead.
constexpr char WindowTerminal[] = "GNUTERM=x11";
constexpr char TextTerminal[] = "GNUTERM=dumb";
constexpr char WindowScreen[] = "set term x11";
constexpr char TextScreen[] = "set term dumb; set output \"/dev/null\"";

bool DisplayKnown() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The process environment with GNUTERM replaced; the strings stay owned by environ.
std::vector<char*> ChildEnvironment(bool shown) {
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, "GNUTERM=", 8) != 0) environment.push_back(*entry);
  environment.push_back(const_cast<char*>(shown ? WindowTerminal : TextTerminal));
  environment.push_back(nullptr);
  return environment;
}

void WarnOnceWithoutDisplay() {
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::cerr << "# Warning: there is no display (DISPLAY is not set): the gnuplot windows are "
               "not shown; the PostScript copies of their plots are written all the same\n";
}

// Spawns gnuplot with `input` as its standard input and no other descriptor of this
// process beyond the standard streams; SIGPIPE back to its default in the child.
int Spawn(const std::vector<std::string>& arguments, bool shown, int input, pid_t& process) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("gnuplot"));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment = ChildEnvironment(shown);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions)) return error;
  if (int error = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!error) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (!error) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (!error)
    error =
        posix_spawnp(&process, "gnuplot", &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}
}  // namespace

void GnuplotWindow::Open(const std::vector<std::string>& arguments, const std::string& name) {
  // The earlier window keeps its stream: it ends with the process, as every window.
  Flush();
  Stream = nullptr;
  Process = -1;
  Name = name;
  Shown = DisplayKnown();
  if (!Shown) WarnOnceWithoutDisplay();
  // A gnuplot that has gone away must give a write error, not end the master.
  std::signal(SIGPIPE, SIG_IGN);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Drop("cannot be started", errno);
  pid_t process = -1;
  const int error = Spawn(arguments, Shown, ends[0], process);
  close(ends[0]);
  if (error) {
    close(ends[1]);
    return Drop("cannot be started", error);
  }
  Process = process;
  Stream = fdopen(ends[1], "w");
  if (!Stream) {
    const int fdopenError = errno;
    close(ends[1]);  // gnuplot reads the end of its input and exits
    Drop("cannot be written", fdopenError);
    return;
  }
  // The text terminal would write to the master's standard output.
  if (!Shown) Write(std::string(TextScreen) + "\n");
}

const char* GnuplotWindow::ScreenTerminal() const { return Shown ? WindowScreen : TextScreen; }

void GnuplotWindow::Write(const std::string& text) {
  if (Stream && std::fputs(text.c_str(), Stream) == EOF) Drop("has stopped reading", errno);
}

void GnuplotWindow::Flush() {
  if (Stream && std::fflush(Stream) != 0) Drop("has stopped reading", errno);
}

void GnuplotWindow::Drop(const char* what, int error) {
  std::cerr << "# Warning: gnuplot window " << Name << " " << what << " (" << std::strerror(error)
            << "), its plots are skipped\n";
  if (Stream) std::fclose(Stream);  // the unwritten rest fails again and is dropped
  Stream = nullptr;
  // Reap a gnuplot that has already exited; one still running ends with its input.
  if (Process > 0) waitpid(Process, nullptr, WNOHANG);
  Process = -1;
}
