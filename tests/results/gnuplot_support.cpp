#include "gnuplot_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/wait.h"

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "kestrane-plots-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the pattern in place, which is why the string's writable buffer
  // is passed.
  path_ = mkdtemp(pattern.data());
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << text;
}

StandInGnuplot::StandInGnuplot(Kind kind) {
  std::string pattern = (fs::temp_directory_path() / "kestrane-gnuplot-XXXXXX").string();
  directory_ = mkdtemp(pattern.data());
  fs::create_directory(directory_ + "/bin");
  const std::string script = directory_ + "/bin/gnuplot";
  // Arguments are written NUL-separated to a .tmp file and then renamed, so a reader finds .args
  // only when it is complete, and arguments holding quotes or newlines split back exactly.
  std::string text =
      "#!/bin/sh\n"
      "exec 2>/dev/null\n"  // a window opened as a test ends may outlive its folder
      "record=\"" +
      directory_ +
      "/$$\"\n"
      "{\n"
      "  if [ -p /dev/stdin ]; then echo stdin=pipe; else echo stdin=other; fi\n"
      "  if [ -e /proc/$$/fd/100 ]; then echo fd100=open; else echo fd100=closed; fi\n"
      "  echo \"GNUTERM=$GNUTERM\"\n"
      "  grep SigIgn /proc/$$/status\n"
      "} > \"$record.facts\"\n"
      "printf '%s\\0' \"$@\" > \"$record.tmp\" && mv \"$record.tmp\" \"$record.args\"\n";
  // Recording copies its whole standard input to .input until the writer closes the pipe;
  // ClosesInput closes it, leaves an empty .closed marker and exits.
  if (kind == Kind::Recording)
    text += "exec cat > \"$record.input\"\n";
  else
    text += "exec 0<&-\n: > \"$record.closed\"\nexit 0\n";
  WriteFile(script, text);
  // The script must be executable to be found and run through PATH.
  chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  // An unset PATH is replaced by a minimal one so that grep, mv and cat in the script stay
  // reachable.
  savedPath_ = path ? path : "/usr/bin:/bin";
  setenv("PATH", (directory_ + "/bin:" + savedPath_).c_str(), 1);
  // Its windows are windows on a display, unless a test takes the display away.
  const char* display = std::getenv("DISPLAY");
  if (display) savedDisplay_ = display;
  setenv("DISPLAY", StandInDisplay, 1);
}

StandInGnuplot::~StandInGnuplot() {
  setenv("PATH", savedPath_.c_str(), 1);
  savedDisplay_ ? setenv("DISPLAY", savedDisplay_->c_str(), 1) : unsetenv("DISPLAY");
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

std::vector<StandInWindow> StandInGnuplot::Windows() const {
  std::vector<StandInWindow> windows;
  for (const auto& entry : fs::directory_iterator(directory_)) {
    if (entry.path().extension() != ".args") continue;
    StandInWindow window;
    // Base is the directory plus the process id, from which the .facts, .input and .closed files
    // are found.
    window.Base = (entry.path().parent_path() / entry.path().stem()).string();
    std::istringstream arguments(ReadFile(entry.path().string()));
    for (std::string argument; std::getline(arguments, argument, '\0');)
      window.Arguments.push_back(argument);
    window.Facts = ReadFile(window.Base + ".facts");
    windows.push_back(window);
  }
  return windows;
}

std::vector<StandInWindow> StandInGnuplot::WindowsTitled(const std::string& title,
                                                         std::size_t count) const {
  std::vector<StandInWindow> found;
  // Every try rescans all windows, so when the wait ends, found holds the matches of the last
  // scan.
  WaitUntil([&] {
    found.clear();
    for (const StandInWindow& window : Windows())
      for (std::size_t k = 0; k + 1 < window.Arguments.size(); ++k)
        if (window.Arguments[k] == "-title" && window.Arguments[k + 1] == title)
          found.push_back(window);
    return found.size() >= count;
  });
  return found;
}

std::string StandInGnuplot::InputOf(const StandInWindow& window, std::size_t size) const {
  std::string input;
  WaitUntil([&] {
    input = ReadFile(window.Base + ".input");
    return input.size() >= size;
  });
  return input;
}

std::string StandInGnuplot::InputHolding(const StandInWindow& window,
                                         const std::string& text) const {
  std::string input;
  WaitUntil([&] {
    input = ReadFile(window.Base + ".input");
    return input.find(text) != std::string::npos;
  });
  return input;
}

bool StandInGnuplot::WaitClosed(const StandInWindow& window) const {
  // Returns what WaitUntil returns, so false tells the caller the marker never appeared.
  return WaitUntil([&] { return fs::exists(window.Base + ".closed"); });
}
