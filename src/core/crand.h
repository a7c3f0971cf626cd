// The C library's rand() of this platform in its unseeded state, as a generator of our
// own: the additive feedback generator r[n] = r[n-31] + r[n-3] (mod 2^32), its 31
// starting words made from the seed 1 by the multiplier 16807 modulo 2^31 - 1, the
// first 310 sums discarded, and each output the sum shifted right by one bit. It
// yields the same sequence as rand() without its lock.
#pragma once

#include <cstdint>

class CRand {
 public:
  static constexpr int Max = 2147483647;

  CRand() { Reset(); }

  // Back to the start of the sequence (the state rand() has before its first call).
  void Reset();

  // The next value in [0, Max], the one rand() would return.
  int Next() {
    Words[Front] += Words[Back];
    const std::uint32_t value = Words[Front] >> 1;
    Front = Front == Degree - 1 ? 0 : Front + 1;
    Back = Back == Degree - 1 ? 0 : Back + 1;
    return static_cast<int>(value);
  }

  // The next n values into out, in order, three terms at a time.
  void NextMany(int* out, int n);

  bool operator==(const CRand&) const = default;

 private:
  static constexpr int Degree = 31;
  static constexpr int Separation = 3;
  // Words[n mod 31] holds r[n] of the last 31 terms; Front is the slot of the next
  // term (the oldest, r[n-31]), Back the slot of r[n-3].
  std::uint32_t Words[Degree];
  int Front = 0;
  int Back = 0;
};
