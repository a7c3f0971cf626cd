// The RANMAR generator of Marsaglia and Zaman in its exact 24-bit integer form: a
// lagged Fibonacci sequence (lags 97 and 33) combined with an arithmetic sequence.
// The stream is a pure function of the two seeds.
#pragma once

#include <cstdint>

class Ranmar {
 public:
  Ranmar(int ij, int kl) { Init(ij, kl); }

  // Reseeds, replacing the whole state; valid seeds are 0..31328 and 0..30081.
  void Init(int ij, int kl);

  // The scale of a draw: Draw() is DrawInteger() x 2^-24.
  static constexpr double Unit = 5.960464477539063e-08;

  // The next uniform value in [0, 1), a multiple of 2^-24.
  double Draw() { return DrawInteger() * Unit; }

  // The next value as the integer it is made of.
  int DrawInteger() {
    if (Start == Room) Rewind();
    int uni = Lags[Start] - Lags[Start + Long - Short];
    if (uni < 0) uni += 16777216;
    Lags[Start + Long] = uni;
    ++Start;
    C -= 7654321;
    if (C < 0) C += 16777213;
    uni -= C;
    if (uni < 0) uni += 16777216;
    return uni;
  }

  // The next n values of DrawInteger() into out, in order, four steps at a time.
  void DrawIntegers(int* out, int n);

  // The same place in the sequence.
  bool operator==(const Ranmar& other) const;

 private:
  static constexpr int Long = 97, Short = 33;  // the lags
  // Values made after the latest 97 before these move back to the front.
  static constexpr int Room = 512;
  // Lags[Start .. Start + 97) holds the latest 97 values of the lagged sequence x[n] =
  // x[n-97] - x[n-33] (mod 2^24), the new ones go after them; 4 more for the vector
  // stores of the last block.
  int Lags[Long + Room + 4];
  int Start = 0;
  int C = 0;  // the arithmetic sequence

  // The latest 97 values back to the front.
  void Rewind();
};

// The published self-test: 0 when it passes, -1 when it fails.
int RanmarTest();
