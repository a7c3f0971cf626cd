/*
 * Sets up each nuclear-table test with its own directory made by mkdtemp under /tmp and exported
 * through TABLES3DDIR. Every test starts and ends with an empty species list and a default
 * SpecificPotentialTable, so no run-wide state passes between tests. Listing and the raw file
 * helpers let tests inspect what the code wrote.
 */
#include "physics/nuclear_support.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/atom.h"
#include "config/parameters.h"

namespace fs = std::filesystem;

void NuclearTableTest::SetUp() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the directory's own name.
  char pattern[] = "/tmp/kestrane-nuclear-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The trailing "/" lets Dir() + name form a path directly.
  Directory = std::string(pattern) + "/";
  setenv("TABLES3DDIR", Directory.c_str(), 1);
  SpecificPotentialTable = PotentialTable{};
  AtomSpeciesList.DeleteAll();
}

void NuclearTableTest::TearDown() {
  unsetenv("TABLES3DDIR");
  SpecificPotentialTable = PotentialTable{};
  AtomSpeciesList.DeleteAll();
  // Removes the directory with everything the test wrote in it.
  fs::remove_all(Directory);
}

void NuclearTableTest::SetSpecies(std::initializer_list<SpeciesSpec> species) {
  AtomSpeciesList.DeleteAll();
  for (const SpeciesSpec& s : species) AtomSpeciesList.Add(AtomSpecies(s.Symbol, s.W, s.Z, 0.0));
}

std::string NuclearTableTest::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  // Joins the names with single spaces and no leading space.
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}
