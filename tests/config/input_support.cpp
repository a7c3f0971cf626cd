/*
 * A fixture giving each test its own working directory made with mkdtemp under the system temp
 * path. SetUp moves there and TearDown returns and removes it, so the output directories the runs
 * create never meet. Reset frees the current layer's sites and the process-wide records, then
 * restores the defaults, so one test can run several inputs in turn. Run drives ReadInputFile as a
 * two-word command line would. ReadOnly only registers the keywords into a fresh case and reads.
 */
#include "config/input_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void InputTest::SetUp() {
  home_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-input-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself and returns null on failure, so the pattern
  // string then names the created directory.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  std::filesystem::current_path(directory_);
  Reset();
}

void InputTest::Reset() {
  // Sites read without closing the layer belong to the current layer alone.
  bool shared = false;
  // Once the layer has been stored in Layers, its site list also belongs to that stored layer and
  // is freed with the records. Deleting it here too would free the same nodes twice.
  for (auto* node = Layers.Begin; node; node = node->Next)
    shared |= node->Data.Sites.Begin == layer.Sites.Begin;
  if (!shared) layer.Sites.DeleteAll();
  ReleaseInputRecords();
  layer = Layer();
  parameters.SetDefaults();
}

void InputTest::TearDown() {
  Reset();
  std::filesystem::current_path(home_);
  std::filesystem::remove_all(directory_);
}

std::string InputTest::Write(const std::string& text, const std::string& name) {
  std::ofstream(name, std::ios::binary) << text;
  return name;
}

void InputTest::Run(const std::string& text, const std::string& name) {
  std::string file = Write(text, name);
  char program[] = "kestrane";
  // argv ends with a null pointer as a program's argument vector does, and 2 is its count.
  char* argv[] = {program, file.data(), nullptr};
  ReadInputFile(parameters, layer, 2, argv, InputWarnings::Shown);
}

SimulationCase InputTest::ReadOnly(const std::string& text, InputWarnings warnings) {
  SimulationCase current;
  Input input(Write(text), 1);
  input.Warnings = warnings;
  RegisterKeywords(input, parameters, current, layer);
  input.ReadParameters(1);
  return current;
}

std::string InputTest::Contents(const std::string& path) {
  // Binary mode reads the bytes unchanged, which the byte-exact echo comparisons rely on.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
