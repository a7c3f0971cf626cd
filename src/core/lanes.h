// Four 32-bit integers or two doubles in one vector register (the baseline x86-64 has
// them), loaded from and stored to memory of any alignment: the batched generators make
// four terms at a time this way, the partner search and the cube root take two values.
#pragma once

#include <cstdint>
#include <cstring>

using IntLanes = int __attribute__((vector_size(16)));
using WordLanes = std::uint32_t __attribute__((vector_size(16)));
using DoublePair = double __attribute__((vector_size(16)));

// The values of the lanes from p on.
template <class Lanes>
Lanes LoadLanes(const void* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lanes of v to p on.
template <class Lanes>
void StoreLanes(void* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}
