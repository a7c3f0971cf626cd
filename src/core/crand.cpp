#include "core/crand.h"

#include <algorithm>
#include <cstring>

#include "core/lanes.h"

void CRand::Reset() {
  // r[0] = 1 and r[i] = 16807 r[i-1] mod (2^31 - 1); the seed is positive, so no term
  // is negative.
  std::int64_t word = 1;
  Words[0] = 1;
  for (int i = 1; i < Degree; ++i) {
    word = word * 16807 % 2147483647;
    Words[i] = static_cast<std::uint32_t>(word);
  }
  // r[31..33] repeat r[0..2], which already sit in their slots; the sums from r[34] on
  // start at slot 34 mod 31 = 3, with r[n-3] in slot 0.
  Front = Separation;
  Back = 0;
  for (int n = 34; n < 344; ++n) Next();
}

void CRand::NextMany(int* out, int n) {
  // The terms in sequence order, the latest 31 first, then the new ones. Three
  // consecutive terms depend only on terms 31 and 3 places before them, so they are
  // made together in the first three lanes of a vector; the fourth lane holds a value
  // of no use that the next store overwrites.
  constexpr int Chunk = 96;
  std::uint32_t line[Degree + Chunk + 4];
  line[Degree] = 0;  // the fourth lane of the first block
  while (n > 0) {
    const int chunk = std::min(n, Chunk);
    std::memcpy(line, Words + Front, sizeof(Words[0]) * (Degree - Front));
    std::memcpy(line + Degree - Front, Words, sizeof(Words[0]) * Front);
    WordLanes recent = LoadLanes<WordLanes>(line + Degree - Separation);
    for (int k = 0; k < chunk; k += Separation) {
      recent += LoadLanes<WordLanes>(line + k);
      StoreLanes(line + Degree + k, recent);
    }
    int k = 0;
    for (; k + 4 <= chunk; k += 4)
      StoreLanes(out + k, LoadLanes<WordLanes>(line + Degree + k) >> 1);
    for (; k < chunk; ++k) out[k] = static_cast<int>(line[Degree + k] >> 1);
    // The latest 31 terms back into their slots of the ring.
    Front = (Front + chunk) % Degree;
    Back = (Front + Degree - Separation) % Degree;
    std::memcpy(Words + Front, line + chunk, sizeof(Words[0]) * (Degree - Front));
    std::memcpy(Words, line + chunk + Degree - Front, sizeof(Words[0]) * Front);
    out += chunk;
    n -= chunk;
  }
}
