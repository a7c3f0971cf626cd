#include "core/crand.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/hot_path.h"
#include "core/lanes.h"

void CRand::Reset() {
  // r[0] = 1 and r[i] = 16807 r[i-1] mod (2^31 - 1); the seed is positive, so no term
  // is negative. r[31..33] repeat r[0..2]; the sums start at r[34].
  std::fill(std::begin(History), std::end(History), 0u);
  std::int64_t word = 1;
  History[0] = 1;
  for (int i = 1; i < Degree; ++i) {
    word = word * 16807 % 2147483647;
    History[i] = static_cast<std::uint32_t>(word);
  }
  std::copy_n(History, Separation, History + Degree);
  Start = Separation;
  for (int n = 34; n < 344; ++n) Next();
}

void CRand::Rewind() {
  std::memmove(History, History + Start, sizeof(History[0]) * Degree);
  Start = 0;
}

bool CRand::operator==(const CRand& other) const {
  return std::equal(History + Start, History + Start + Degree, other.History + other.Start);
}

namespace {
// Eight 32-bit words: two registers of the baseline, one of AVX2.
using WordOctet = std::uint32_t __attribute__((vector_size(32)));
}  // namespace

HotPath void CRand::NextMany(int* out, int n) {
  // Three consecutive terms depend only on terms 31 and 3 places before them, so they
  // are made together in the first three lanes of a vector; the fourth lane holds a
  // value of no use that the next store overwrites.
  constexpr int Chunk = 96;
  while (n > 0) {
    if (Start + Chunk > Room) Rewind();
    const int chunk = std::min(n, Chunk);
    std::uint32_t* const line = History + Start;
    WordLanes recent = LoadLanes<WordLanes>(line + Degree - Separation);
#pragma GCC unroll 4
    for (int k = 0; k < chunk; k += Separation) {
      recent += LoadLanes<WordLanes>(line + k);
      StoreLanes(line + Degree + k, recent);
    }
    int k = 0;
    for (; k + 8 <= chunk; k += 8) {
      WordOctet terms;  // through memcpy: the baseline passes no such value in registers
      std::memcpy(&terms, line + Degree + k, sizeof terms);
      terms >>= 1;
      std::memcpy(out + k, &terms, sizeof terms);
    }
    for (; k + 4 <= chunk; k += 4)
      StoreLanes(out + k, LoadLanes<WordLanes>(line + Degree + k) >> 1);
    for (; k < chunk; ++k) out[k] = static_cast<int>(line[Degree + k] >> 1);
    Start += chunk;
    out += chunk;
    n -= chunk;
  }
}
