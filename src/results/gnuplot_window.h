// One gnuplot window: a gnuplot child process, started from an argument list (no shell
// in between), whose standard input is a pipe that the master writes as a text stream.
// A window whose gnuplot cannot be started or has gone away is dropped with one
// warning, and whatever is written to it afterwards is skipped: plots never stop a run.
// Without a display (DISPLAY unset or empty) gnuplot draws on its text terminal into
// /dev/null instead of a window, so that the PostScript copies of the plots are made
// all the same; the process says so once.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

class GnuplotWindow {
 public:
  GnuplotWindow() = default;
  GnuplotWindow(const GnuplotWindow&) = delete;
  GnuplotWindow& operator=(const GnuplotWindow&) = delete;

  // Starts "gnuplot" (looked up on PATH) with the arguments, each one argument as
  // given; the name (the window title) identifies the window in warnings. A window
  // opened before by this object is flushed and stays open until the process ends.
  void Open(const std::vector<std::string>& arguments, const std::string& name);
  bool IsOpen() const { return Stream != nullptr; }
  // The command that turns the window's gnuplot back to its screen after a copy into a
  // file: the x11 terminal, or without a display the text terminal into /dev/null.
  const char* ScreenTerminal() const;

  // Buffered writes; a failing write or flush drops the window.
  void Write(const std::string& text);
  void Flush();

 private:
  void Drop(const char* what, int error);

  bool Shown = true;  // in an x11 window; false without a display
  std::FILE* Stream = nullptr;
  pid_t Process = -1;
  std::string Name;
};
