/*
 * Allocates table memory in whole 2 MiB pages and advises huge pages only over the page-aligned
 * part of a range.
 */
#include "core/table_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
}  // namespace

void AdviseHugePages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end rounded down: 4 MiB at 1 MiB advises only [2 MiB, 4 MiB),
  // and a range holding no whole page advises nothing.
  const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(HugePage - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* AllocateHugePages(std::size_t bytes) {
  // aligned_alloc needs the size to be a multiple of the alignment, so 3 MiB becomes 4 MiB.
  const std::size_t whole = (bytes + HugePage - 1) & ~(HugePage - 1);
  void* data = std::aligned_alloc(HugePage, whole);
  if (data) AdviseHugePages(data, whole);
  return data;
}
