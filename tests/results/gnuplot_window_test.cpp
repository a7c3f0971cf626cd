#include "results/gnuplot_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "gnuplot_support.h"

namespace {
// Restores an environment variable at the end of its scope.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    if (value) value_ = value, set_ = true;
  }
  ~SavedVariable() { set_ ? setenv(name_, value_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string value_;
  bool set_ = false;
};

bool IgnoresSigpipe(const std::string& facts) {
  const std::size_t at = facts.find("SigIgn:");
  // A missing SigIgn line counts as ignoring, so the test fails rather than passing on absent
  // facts.
  if (at == std::string::npos) return true;
  // The hex mask after "SigIgn:" has bit SIGPIPE - 1 set when that signal is ignored.
  std::istringstream mask(facts.substr(at + 7));
  unsigned long long bits = 0;
  mask >> std::hex >> bits;
  return (bits >> (SIGPIPE - 1)) & 1u;
}

bool Running(const StandInWindow& window) {
  const std::string pid = std::filesystem::path(window.Base).filename().string();
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  // The state letter comes two characters after the last ')', since the command name in
  // parentheses may hold its own parentheses; a zombie 'Z' counts as not running.
  const std::size_t state = stat.rfind(')');
  return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z';
}
}  // namespace

TEST(GnuplotWindow, ChildGetsItsArgumentsAsGivenAPipeAndNothingElse) {
  StandInGnuplot gnuplot;
  SavedVariable term("GNUTERM");
  setenv("GNUTERM", "wxt", 1);
  // A descriptor of this process without close-on-exec that the child must not see.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // dup2 leaves descriptor 100 without close-on-exec; it is closed again right after Open, so only
  // what the child inherited matters.
  ASSERT_EQ(dup2(stray, 100), 100);
  close(stray);

  // Quotes, $, backticks, a backslash and a newline would each change under shell interpretation,
  // so matching them verbatim shows the arguments reach the program unchanged.
  const std::string title = "it's a \"title\" with $HOME; `date` \\ and\nmore";
  GnuplotWindow window;
  window.Open({"-fn", "8x16", "-title", title, ""}, "probe");
  close(100);
  ASSERT_TRUE(window.IsOpen());
  const auto started = gnuplot.WindowsTitled(title);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Arguments, (std::vector<std::string>{"-fn", "8x16", "-title", title, ""}));
  EXPECT_NE(started[0].Facts.find("stdin=pipe\n"), std::string::npos) << started[0].Facts;
  EXPECT_NE(started[0].Facts.find("fd100=closed\n"), std::string::npos) << started[0].Facts;
  EXPECT_NE(started[0].Facts.find("GNUTERM=x11\n"), std::string::npos) << started[0].Facts;
  EXPECT_FALSE(IgnoresSigpipe(started[0].Facts)) << started[0].Facts;

  window.Write("plot x\n");
  window.Write("replot\n");
  window.Flush();
  // 14 is the length of the two commands together.
  EXPECT_EQ(gnuplot.InputOf(started[0], 14), "plot x\nreplot\n");
}

TEST(GnuplotWindow, ReopeningFlushesTheEarlierWindowAndLeavesItOpen) {
  StandInGnuplot gnuplot;
  GnuplotWindow window;
  window.Open({"-title", "first"}, "first");
  window.Write("reset\n");
  window.Open({"-title", "second"}, "second");
  const auto first = gnuplot.WindowsTitled("first");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(gnuplot.InputOf(first[0], 6), "reset\n");
  // A closed pipe would end the stand-in's cat at once.
  usleep(300000);
  EXPECT_TRUE(Running(first[0]));
  ASSERT_EQ(gnuplot.WindowsTitled("second").size(), 1u);
  EXPECT_TRUE(window.IsOpen());
}
