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
    if (Start == Room) Rewind();
    const std::uint32_t term = History[Start] + History[Start + Degree - Separation];
    History[Start + Degree] = term;
    ++Start;
    return static_cast<int>(term >> 1);
  }

  // The next n values into out, in order, three terms at a time.
  void NextMany(int* out, int n);

  // The same place in the sequence.
  bool operator==(const CRand& other) const;

 private:
  static constexpr int Degree = 31;
  static constexpr int Separation = 3;
  // Terms made after the latest 31 before these move back to the front.
  static constexpr int Room = 384;
  // History[Start .. Start + 31) holds the latest 31 terms r[n-31] .. r[n-1], the new
  // ones go after them; 4 words more for the vector stores of the last block.
  std::uint32_t History[Degree + Room + 4];
  int Start = 0;

  // The latest 31 terms back to the front.
  void Rewind();
};
