// The master's merged samples spilled to the results directory: a run whose bound holds
// only a few samples writes the bytes of a run that keeps them all in memory, and
// leaves no spill file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/sample_memory.h"
#include "driver/pvm_support.h"
#include "driver/run_output_support.h"

namespace {
// Rare-event splitting, periodic rebuilds every few jobs and every result file, over
// two cases: the split zones of the rebuilds steer the later ions.
const std::string Extra =
    "RareEvent 1 REThreshold 0 REInterval 7 REShow On PearsonIV On ASCII On\n"
    "NextSimulation NumberOfImplants 25 ENERGY 2000\n";
}  // namespace

TEST(SampleSpill, ABoundOfAFewSamplesGivesTheFilesOfARunThatKeepsThemAll) {
  PrivateDaemon daemon;
  WriteFile(daemon.Work + "/spill.in", BoronInSilicon(60, Extra));
  WriteFile(daemon.Work + "/load", "localhost 1\n");
  const RunResult held = daemon.Run({"spill.in"});
  ExpectNoError(held);
  ASSERT_TRUE(daemon.WaitUntilNoTask());
  std::filesystem::rename(daemon.Work + "/Dspill.in", daemon.Work + "/held");
  PrivateDaemon::StartOptions tiny;
  // About four depth samples, or two positions, before the blocks go to the file.
  tiny.Environment = {std::string(SampleMemoryVariable) + "=0.0001"};
  const RunResult spilled = daemon.Run({"spill.in"}, tiny);
  ExpectNoError(spilled);
  ASSERT_TRUE(daemon.WaitUntilNoTask());
  daemon.Stop();

  const std::map<std::string, std::string> kept = ReadDirectory(daemon.Work + "/held");
  const std::map<std::string, std::string> read = ReadDirectory(daemon.Work + "/Dspill.in");
  std::vector<std::string> names, again;
  for (const auto& [name, contents] : kept) names.push_back(name);
  for (const auto& [name, contents] : read) again.push_back(name);
  EXPECT_EQ(again, names);  // the spill file is gone, and nothing else is left
  EXPECT_EQ(read.count(SpillFileName), 0u);
  ASSERT_TRUE(kept.count(".B_Si.02_01") && kept.count("Ion.01.coordinates.dat"));
  for (const auto& [name, contents] : kept) {
    if (name == "run.lock") continue;  // the pid of the run that holds it
    ASSERT_TRUE(read.count(name)) << name;
    EXPECT_TRUE(read.at(name) == contents) << name << " differs when the samples are spilled";
  }
  EXPECT_EQ(spilled.Out, held.Out);
}
