#include "core/crand.h"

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
