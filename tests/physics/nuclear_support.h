// Shared set-up of the nuclear-table tests: a private table directory (TABLES3DDIR) for
// each test, the run's species, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

struct SpeciesSpec {
  const char* Symbol;
  int Z;
  double W;
};

class NuclearTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the run's species (species k is the k-th entry).
  static void SetSpecies(std::initializer_list<SpeciesSpec> species);
  // The table directory with its trailing '/'.
  const std::string& Dir() const { return Directory; }
  // The names of the files in the table directory, sorted.
  std::string Listing() const;

 private:
  std::string Directory;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
