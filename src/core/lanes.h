// Four 32-bit integers or two doubles in one vector register (the baseline x86-64 has
// them), loaded from and stored to memory of any alignment: the sign generator makes its
// terms four lanes at a time this way. Four doubles, a quad, take two registers of the
// baseline or one of AVX2: the partner search, the density lookup, the stopping lines
// and the cube root take four values at a time.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/hot_path.h"

using IntLanes = int __attribute__((vector_size(16)));
using WordLanes = std::uint32_t __attribute__((vector_size(16)));
using DoublePair = double __attribute__((vector_size(16)));
using DoubleQuad = double __attribute__((vector_size(32)));
using MaskQuad = long long __attribute__((vector_size(32)));  // a comparison of quads

// The lanes of a comparison of quads as 32-bit lanes, -1 where it holds and 0 where not:
// the upper halves of the lanes, which are those of the lanes.
HotPathHelper IntLanes MaskWords(const MaskQuad& holds) {
  using Halves = int __attribute__((vector_size(32)));
  const Halves halves = reinterpret_cast<const Halves&>(holds);
  return __builtin_shufflevector(halves, halves, 1, 3, 5, 7);
}

// The lanes of a comparison of quads that hold, lane j as bit j.
HotPathHelper int QuadBits(const MaskQuad& holds) {
  return _mm_movemask_ps(reinterpret_cast<__m128>(MaskWords(holds)));
}

// The four lanes of v (32-bit integers or floats) in the wider lanes of d (doubles or
// 64-bit integers). Written lane by lane, the conversion takes one instruction of AVX2,
// where a conversion of the whole vector makes two halves and joins them.
template <class Four, class Quad>
HotPathHelper void Widen(const Four& v, Quad& d) {
  using Lane = std::remove_cvref_t<decltype(d[0])>;
  d = Quad{Lane(v[0]), Lane(v[1]), Lane(v[2]), Lane(v[3])};
}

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
