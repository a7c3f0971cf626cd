#include "core/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {
// Decides the colours with the standard output and the error stream on a pseudo
// terminal (onTerminal) or on a pipe, then puts the two streams back.
void DecideColours(bool onTerminal) {
  int other = -1;
  int pipeEnds[2] = {-1, -1};
  if (onTerminal) {
    other = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(grantpt(other), 0);
    ASSERT_EQ(unlockpt(other), 0);
  } else {
    ASSERT_EQ(pipe(pipeEnds), 0);
  }
  const int terminal = onTerminal ? open(ptsname(other), O_RDWR | O_NOCTTY) : pipeEnds[1];
  ASSERT_GE(terminal, 0);
  const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
  dup2(terminal, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  Terminal::UseColoursOnTerminals();
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  for (int fd : {savedOut, savedErr, terminal, other, pipeEnds[0]})
    if (fd >= 0) close(fd);
}

// What the stream writes of the attributes and the verdicts, caught on the way.
std::string Written(std::ostream& stream) {
  std::ostringstream caught;
  std::streambuf* saved = stream.rdbuf(caught.rdbuf());
  using namespace Terminal;
  stream << Blue << Bold << "1" << Reset << Correct << Error;
  stream.rdbuf(saved);
  return caught.str();
}
}  // namespace

// The control sequences go only to a terminal: a file or a pipe gets the plain text,
// and so does a string being built.
TEST(Terminal, ControlSequencesOnlyOnATerminal) {
  const std::string coloured =
      "\x1b[34m\x1b[1m1\x1b[0m\x1b[70G\x1b[32m\x1b[1m CORRECT\x1b[0m\x1b[70G\x1b[31m\x1b[1m "
      "ERROR\x1b[0m";
  const std::string plain = "1 CORRECT ERROR";
  DecideColours(true);
  EXPECT_EQ(Written(std::cout), coloured);
  EXPECT_EQ(Written(std::cerr), coloured);
  std::ostringstream text;
  EXPECT_EQ(Written(text), plain);
  DecideColours(false);
  EXPECT_EQ(Written(std::cout), plain);
  EXPECT_EQ(Written(std::cerr), plain);
}
