/*
 * Tests that ParallelFor calls the body exactly once for each index below the count. This holds
 * for zero indices and for more threads than indices, and MachineThreads reports at least one
 * thread.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(ParallelFor, RunsEveryIndexOnceWhateverTheNumberOfThreads) {
  EXPECT_GE(MachineThreads(), 1u);
  for (const int count : {0, 1, 7, 300})
    for (const unsigned threads : {1u, 3u, 8u, 500u}) {
      // The counters are atomic because several indices may run at the same time.
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      ParallelFor(count, threads, [&](int index) { ++runs[static_cast<std::size_t>(index)]; });
      for (int index = 0; index < count; ++index)
        EXPECT_EQ(runs[static_cast<std::size_t>(index)], 1)
            << count << " indices, " << threads << " threads, index " << index;
    }
}
