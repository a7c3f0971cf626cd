/*
 * Reads what a run leaves for tests. Parse splits a histogram file into its first line, numeric
 * rows and "#" trailer lines, and HeaderOf reads that first line as jobs, real ions and samples.
 * IonLines keeps the terminal lines that hold a 7-column job number followed by three numbers, and
 * CountIonLines and JobNumbers build on it. The Expect helpers check a finished run's status and
 * error text.
 */
#include "driver/run_output_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <numeric>
#include <sstream>

Table Parse(const std::string& text) {
  Table table;
  std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return table;
  table.Header = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Any later line starting with "#" goes to Trailer, even if number rows follow it.
    if (lines[i].rfind("#", 0) == 0) {
      table.Trailer.push_back(lines[i]);
      continue;
    }
    std::istringstream in(lines[i]);
    std::vector<double> row;
    // Reading stops at the first non-number, so a blank line yields an empty row.
    for (double value; in >> value;) row.push_back(value);
    table.Rows.push_back(row);
  }
  return table;
}

Header HeaderOf(const Table& table) {
  Header h;
  std::istringstream in(table.Header);
  std::string mark;
  in >> mark >> h.Jobs >> h.RealIons >> h.Samples;
  EXPECT_EQ(mark, "#");
  return h;
}

namespace {
bool IsIonLine(const std::string& line) {
  constexpr std::size_t JobColumns = 7;
  if (line.size() < JobColumns + 15 || !std::isdigit(static_cast<unsigned char>(line[6])))
    return false;
  const std::size_t digits = line.find_first_not_of(' ');
  // The right-aligned job number must end exactly at column 7, e.g. "     12" followed by a space.
  if (line.find_first_not_of("0123456789", digits) != JobColumns) return false;
  std::istringstream rest(line.substr(JobColumns));
  double depth, weight, path;
  return bool(rest >> depth >> weight >> path);
}
}  // namespace

std::vector<std::string> IonLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(out))
    if (IsIonLine(line)) lines.push_back(line);
  return lines;
}

int CountIonLines(const std::string& out) { return static_cast<int>(IonLines(out).size()); }

std::vector<int> JobNumbers(const std::string& out) {
  std::vector<int> jobs;
  for (const std::string& line : IonLines(out))
    jobs.push_back(std::atoi(line.substr(0, 7).c_str()));
  return jobs;
}

std::vector<int> OneTo(int n) {
  std::vector<int> numbers(n);
  std::iota(numbers.begin(), numbers.end(), 1);
  return numbers;
}

void ExpectNoError(const RunResult& run) {
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err.find("Error"), std::string::npos) << run.Err;
}

void ExpectCutShortBy(const RunResult& run, int signal) {
  EXPECT_FALSE(run.TimedOut);
  // For example, signal 2 gives status 130.
  EXPECT_EQ(run.Status, 128 + signal) << run.Err;
  EXPECT_EQ(run.Err.find("Error"), std::string::npos) << run.Err;
}
