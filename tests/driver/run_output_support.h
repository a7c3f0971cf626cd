// What a whole run leaves for its tests to read: the per-ion lines of the master's
// terminal output and the result tables of its output directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/pvm_support.h"

// A test of whole runs under a private daemon of its own; no process of a run may be left
// when it ends.
template <class Base = ::testing::Test>
class DaemonTest : public Base {
 protected:
  void TearDown() override {
    EXPECT_TRUE(daemon.WaitUntilNoTask()) << "a process of the run is left";
    daemon.Stop();
  }
  std::string In(const std::string& name) const { return daemon.Work + "/" + name; }

  PrivateDaemon daemon;
};

// The per-ion lines of the master's output (without colours, as a pipe gets it): the
// job number in 7 columns, then the depth, weight and path, and the status when the
// ion is not implanted.
std::vector<std::string> IonLines(const std::string& out);
int CountIonLines(const std::string& out);

// A result table as the histogram writers leave it: a header line, rows of numbers and
// trailing comment lines.
struct Table {
  std::string Header;
  std::vector<std::vector<double>> Rows;
  std::vector<std::string> Trailer;
};
Table Parse(const std::string& text);

// The header of a depth histogram: "# jobs real-ions samples".
struct Header {
  int Jobs = -1;
  double RealIons = -1.0;
  int Samples = -1;
};
Header HeaderOf(const Table& table);

// The job numbers of the ion lines, in the order printed.
std::vector<int> JobNumbers(const std::string& out);
// 1, 2, ..., n.
std::vector<int> OneTo(int n);

// A run that ended by itself with status 0 and no error message.
void ExpectNoError(const RunResult& run);
// A run cut short by the signal: no error message, and the status a shell gives a
// command that the signal ended, 128 plus its number.
void ExpectCutShortBy(const RunResult& run, int signal);
