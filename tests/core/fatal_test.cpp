/*
 * Death checks for Fatal and Assert. Fatal writes its message to standard error and exits with its
 * status taken modulo 256. Assert names the failed expression and its file. A cleanup hook set
 * with SetFatalCleanup runs after the message and before the process ends.
 */
#include "core/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
// The marker line makes it visible in the captured error output that the hook ran, and in which
// order.
void SayCleanup() { std::fputs("cleanup ran\n", stderr); }
}  // namespace

TEST(FatalDeathTest, WritesTheMessageAndExitsWithTheStatusModulo256) {
  // An exit code keeps only the low eight bits, so status 302 is seen as 46.
  EXPECT_EXIT(Fatal(ExitStatus::NoMemory, "# Error: List::Add, Allocate error\n"),
              testing::ExitedWithCode(302 % 256), "# Error: List::Add, Allocate error");
  EXPECT_EXIT(Fatal(ExitStatus::BadArgumentOrUnreadableFile, "x\n"), testing::ExitedWithCode(44),
              "x");
}

TEST(FatalDeathTest, CleanupRunsBeforeFatalExitsAndAssertions) {
  // The expected output puts the message before the hook's line, so the hook runs after the
  // message is written.
  EXPECT_EXIT(
      {
        SetFatalCleanup(SayCleanup);
        Fatal(ExitStatus::CannotWrite, "# Error: gone\n");
      },
      testing::ExitedWithCode(301 % 256), "# Error: gone\ncleanup ran");
  // The expected text quotes the expression as written and the source file name, then the hook's
  // line.
  EXPECT_DEATH(
      {
        SetFatalCleanup(SayCleanup);
        Assert(1 + 1 == 3);
      },
      "Assertion failed: 1 \\+ 1 == 3, file fatal_test\\.cpp.*\ncleanup ran");
}
