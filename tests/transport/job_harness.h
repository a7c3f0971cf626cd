// A one-process harness for ion jobs: prepares a run object from an input text as a
// slave does (input road, models, seeds, wafer axes, tables, layers, case set-up) in a
// private working directory, then runs jobs and merges each job's damage as the master
// does. Physics tables come from the suite's shared table directories. One harness
// lives at a time: the input records, layers and histograms are process-wide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/atom.h"
#include "transport/simulator.h"

// Boron and silicon (species 1 and 2) and the diamond lattice of silicon with its
// displacement energy of 15 eV: the default silicon layer of 87 working sites.
extern const char* const BoronSilicon;

class JobHarness {
 public:
  // Reads the input and sets up case `caseIndex`; radial files for the given atomic
  // numbers are copied into the shared density-table directory. The C library's
  // generator starts its sequence afresh, as in a new process.
  JobHarness(const std::string& input, std::vector<int> atomicNumbers, int caseIndex = 0);
  ~JobHarness();

  // Runs one job, merges its damage, and returns a copy of its final states.
  std::vector<Particle> RunJob();
  // Runs n jobs and returns all their final states in order.
  std::vector<Particle> RunJobs(int n);

  Simulator& Sim() { return *sim_; }
  const std::string& Directory() const { return directory_; }

 private:
  std::unique_ptr<Simulator> sim_;
  std::string directory_;
  std::string home_;
};

// Weighted mean and standard deviation of the final depths (A) of the records with the
// status, their total weight and number.
struct DepthStatistics {
  double Mean = 0.0, Straggle = 0.0, Weight = 0.0;
  int Count = 0;
};
DepthStatistics DepthsOf(const std::vector<Particle>& records, ParticleStatus status);

double DepthOf(const Particle& particle);

// A fixture whose tests share one harness on BoronSilicon, built once per test suite
// (building the target and loading its tables is the slow part).
class SharedHarnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness = new JobHarness(BoronSilicon, {5, 14}); }
  static void TearDownTestSuite() {
    delete harness;
    harness = nullptr;
  }
  static Target& engine() { return harness->Sim().Engine; }

  inline static JobHarness* harness = nullptr;
};
