// Fixture of the input-road tests: each test runs in a fresh temporary directory (the
// output directory is created in the working directory) with the run parameters at
// their defaults and the process-wide records empty.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/input.h"

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Empties the records and puts the parameters back to their defaults.
  void Reset();
  // Writes a file in the test directory and returns its name.
  std::string Write(const std::string& text, const std::string& name = "case.in");
  // Writes the input and runs the whole input road on it.
  void Run(const std::string& text, const std::string& name = "case.in");
  // Writes the input and only reads it into the keyword fields (the end of the file
  // does not close the layer and the case), returning the case read; a slave reads
  // with its warnings silent.
  SimulationCase ReadOnly(const std::string& text, InputWarnings warnings = InputWarnings::Shown);

  static std::string Contents(const std::string& path);

  SimulatorParameters parameters;
  Layer layer;

 private:
  std::string home_, directory_;
};
