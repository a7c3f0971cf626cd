#include "driver/memory_reserve.h"

#include <cerrno>
#include <cstdlib>

namespace {
// Room for writing the case's result files and the master's last messages.
constexpr std::size_t ReserveBytes = 64u << 20;
constexpr std::size_t ProbeBytes = 1u << 20;
void* Reserve = nullptr;
}  // namespace

void HoldMemoryReserve() {
  if (!Reserve) Reserve = std::malloc(ReserveBytes);
}

void ReleaseMemoryReserve() {
  std::free(Reserve);
  Reserve = nullptr;
}

bool MemoryRanOut(int failedErrno) {
  if (failedErrno == ENOMEM) return true;
  void* probe = std::malloc(ProbeBytes);
  if (!probe) return true;
  std::free(probe);
  return false;
}
