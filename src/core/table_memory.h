// Fresh memory for the large tables (density grids, stopping tables) that a process
// fills from their cache files at start-up.
#pragma once

#include <cstddef>

// Asks the kernel to back the whole 2 MB pages of [data, data + bytes) with huge pages
// when they are first touched. A hint, without effect where the kernel has none to give:
// filling a table of megabytes then costs a few page faults instead of thousands, which
// on a virtual machine is most of the time its reading takes.
void AdviseHugePages(void* data, std::size_t bytes);

// Memory for a table of the given size, aligned to and advised for whole huge pages, to
// be released with std::free; nullptr when there is none.
void* AllocateHugePages(std::size_t bytes);
