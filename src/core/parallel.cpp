/*
 * Spreads loop indices over threads: each worker, the caller included, claims the next index from
 * a shared atomic counter until none are left.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

// hardware_concurrency returns 0 when unknown; the result is then 1.
unsigned MachineThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void ParallelFor(int count, unsigned threads, const std::function<void(int)>& body) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int index = next++; index < count; index = next++) body(index);
  };
  // No more threads than indices and at least one. A count of 3 with 8 threads gives the caller
  // plus two helpers.
  const unsigned wanted = std::clamp(threads, 1u, static_cast<unsigned>(std::max(count, 1)));
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: those started and this one share the work.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}
