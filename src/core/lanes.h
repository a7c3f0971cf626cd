// Four 32-bit integers in one vector register (the baseline x86-64 has them), loaded
// from and stored to memory of any alignment: the batched generators make four terms
// at a time this way.
#pragma once

#include <cstdint>
#include <cstring>

using IntLanes = int __attribute__((vector_size(16)));
using WordLanes = std::uint32_t __attribute__((vector_size(16)));

// The four values from p on.
template <class Lanes>
Lanes LoadLanes(const void* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The four values of v to p on.
template <class Lanes>
void StoreLanes(void* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}
