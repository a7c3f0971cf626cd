#include "driver/run_output_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <sstream>

Table Parse(const std::string& text) {
  Table table;
  std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return table;
  table.Header = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("#", 0) == 0) {
      table.Trailer.push_back(lines[i]);
      continue;
    }
    std::istringstream in(lines[i]);
    std::vector<double> row;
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

std::vector<int> JobNumbers(const std::string& out) {
  std::vector<int> jobs;
  for (std::size_t at = out.find(IonLine); at != std::string::npos; at = out.find(IonLine, at + 1))
    jobs.push_back(std::atoi(out.substr(at + IonLine.size(), 7).c_str()));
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
