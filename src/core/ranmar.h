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

  // The next uniform value in [0, 1), a multiple of 2^-24.
  double Draw() { return DrawInteger() * 5.960464477539063e-08; }

  // The next value as the integer it is made of: Draw() is DrawInteger() x 2^-24.
  int DrawInteger() {
    int uni = U[I97] - U[J97];
    if (uni < 0) uni += 16777216;
    U[I97] = uni;
    I97 = I97 == 0 ? 96 : I97 - 1;
    J97 = J97 == 0 ? 96 : J97 - 1;
    C -= 7654321;
    if (C < 0) C += 16777213;
    uni -= C;
    if (uni < 0) uni += 16777216;
    return uni;
  }

  // The next n values of DrawInteger() into out, in order.
  void DrawIntegers(int* out, int n);

  bool operator==(const Ranmar&) const = default;

  int I97;
  int J97;
  int C;
  int U[97];
};

// The published self-test: 0 when it passes, -1 when it fails.
int RanmarTest();
