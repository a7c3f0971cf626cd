/*
 * Measures the bound on the steady clock and tests the condition before the deadline, so even a
 * zero bound reports a condition that already holds.
 */
#include "support/wait.h"

#include <chrono>
#include <thread>

bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
