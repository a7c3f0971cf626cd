// A stand-in gnuplot for the plot tests: a script put first on PATH that records its
// arguments, how it was started (standard input, inherited descriptors, environment,
// ignored signals) and everything written to its standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StandInWindow {
  std::string Base;  // record path without extension
  std::vector<std::string> Arguments;
  std::string Facts;  // "stdin=", "fd100=", "GNUTERM=" lines and the SigIgn line
};

// Puts a stand-in gnuplot first on PATH and sets DISPLAY to StandInDisplay while it
// lives; both are restored at the end of its scope.
class StandInGnuplot {
 public:
  static constexpr const char* StandInDisplay = ":kestrane-stand-in";
  // Recording reads its input to the end; ClosesInput closes it at once and exits.
  enum class Kind { Recording, ClosesInput };
  explicit StandInGnuplot(Kind kind = Kind::Recording);
  ~StandInGnuplot();
  StandInGnuplot(const StandInGnuplot&) = delete;
  StandInGnuplot& operator=(const StandInGnuplot&) = delete;

  // The windows started with this "-title" value, waiting until `count` of them exist.
  std::vector<StandInWindow> WindowsTitled(const std::string& title, std::size_t count = 1) const;
  // Every window started so far.
  std::vector<StandInWindow> Windows() const;
  // The window's input once it holds at least `size` bytes (or after the hang bound).
  std::string InputOf(const StandInWindow& window, std::size_t size) const;
  // The window's input once it holds the text (or after the hang bound).
  std::string InputHolding(const StandInWindow& window, const std::string& text) const;
  // Waits until a ClosesInput window has closed its input.
  bool WaitClosed(const StandInWindow& window) const;

 private:
  std::string directory_;
  std::string savedPath_;
  std::optional<std::string> savedDisplay_;
};

// A temporary directory removed with everything in it at the end of its scope.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
