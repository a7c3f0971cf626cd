// Work spread over the machine's cores for the tables built at start-up: the indices of
// a loop are handed out one at a time to a few threads, so whatever the number of
// threads every index is computed exactly once and by the same code.
#pragma once

#include <functional>

// The number of threads the machine runs at once (at least 1).
unsigned MachineThreads();

// Runs body(index) for every index in [0, count), on up to `threads` threads, the
// calling one included; returns when all are done. With fewer threads to be had it
// goes on with those it got. body must be safe to run on several threads at once.
void ParallelFor(int count, unsigned threads, const std::function<void(int)>& body);
