// The depth window for real: gnuplot-x11 on a virtual X display draws the plot, and
// the PostScript copy in the output directory is a complete file written by gnuplot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/atom.h"
#include "config/input.h"
#include "config/parameters.h"
#include "gnuplot_support.h"
#include "results/histo_files.h"
#include "results/plots.h"
#include "support/wait.h"
#include "transport/hist.h"

extern char** environ;

namespace {
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// An Xvfb server on a display number that it picks itself among the free ones.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string number;
    pollfd ready{ends[0], POLLIN, 0};
    for (char c; pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n';)
      number += c;
    close(ends[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Colours in the region of a screenshot of the display's root window.
int ColoursIn(const std::string& display, const std::string& region, const std::string& shot) {
  const std::string command = "import -display " + display + " -window root png:" + shot +
                              " 2>/dev/null && convert " + shot + " -crop " + region +
                              " +repage -format %k info: 2>/dev/null";
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) return 0;
  int colours = 0;
  if (std::fscanf(out, "%d", &colours) != 1) colours = 0;
  pclose(out);
  return colours;
}
}  // namespace

TEST(PlotsOnX11, DepthWindowIsDrawnAndLeavesACompletePostScriptCopy) {
  for (const char* program : {"Xvfb", "gnuplot", "import", "convert"})
    if (!OnPath(program))
      GTEST_SKIP() << program << " is not installed: the real gnuplot window is not tested";
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  const char* savedDisplay = std::getenv("DISPLAY");
  const std::string restore = savedDisplay ? savedDisplay : "";
  setenv("DISPLAY", display.Name().c_str(), 1);

  TemporaryDirectory out;
  const std::string savedOutput = OutputDir;
  const auto savedProjectiles = CurrentProjectiles;
  OutputDir = out.Path();
  Hist h;
  h.Initialize(0, 1e10, 1e15);
  for (int k = 1; k <= 400; ++k) {
    const double depth = 5.0 * k;
    h.AddSample(depth, std::exp(-std::pow((depth - 800.0) / 300.0, 2)), depth);
  }
  h.MakeHistograms();
  SaveHisto(h, 1, "Histo1D.", 1, 10, 10);
  h.Samples.DeleteAll();
  CurrentProjectiles = {1};
  AtomSpeciesList.DeleteAll();
  AtomSpeciesList.Add(AtomSpecies("B", 10.811, 5, 300.0));  // titles the curve

  OpenRunHistogramWindow("x11.in");
  ShowFinalState1D("Histo1D.", "", "", 1);
  // White background, black frame and text, the coloured curve: more than two colours.
  int colours = 0;
  EXPECT_TRUE(WaitUntil([&] {
    colours = ColoursIn(display.Name(), "550x600+0+0", out.Path() + "/shot.png");
    return colours > 2;
  })) << "colours in the window: "
      << colours;

  // gnuplot completes the copy when it closes that output.
  HistogramPipe.Write("set output\n");
  HistogramPipe.Flush();
  const std::string copy = out.Path() + "/Histo1D..ps";
  std::string text;
  EXPECT_TRUE(WaitUntil([&] {
    text = ReadFile(copy);
    return text.size() > 11 && text.compare(text.size() - 11, 11, "%%Pages: 1\n") == 0;
  })) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
  EXPECT_EQ(text.rfind("%!PS-Adobe", 0), 0u);
  EXPECT_NE(text.find("%%Trailer\n"), std::string::npos);

  // gnuplot ends with its window before the display goes, and is reaped here.
  HistogramPipe.Write("exit\n");
  HistogramPipe.Flush();
  EXPECT_TRUE(WaitUntil([] { return waitpid(-1, nullptr, WNOHANG) > 0; }));

  OutputDir = savedOutput;
  CurrentProjectiles = savedProjectiles;
  AtomSpeciesList.DeleteAll();
  savedDisplay ? setenv("DISPLAY", restore.c_str(), 1) : unsetenv("DISPLAY");
}
