// Waiting for an event in a test: a started process's line, a file, a task's end. A
// wait ends when its event happens; the bound only ends a hang, so it lies far beyond
// what any event takes on a loaded machine under the sanitizer.
#pragma once

#include <functional>

// Seconds after which a wait for an event counts as a hang.
inline constexpr double HangSeconds = 300.0;

// Polls the condition every 10 ms until it holds (true) or the bound has passed (false).
bool WaitUntil(const std::function<bool()>& condition, double seconds = HangSeconds);
