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
  int DrawInteger() { return Step(U, I97, J97, C); }

  // The next n values of DrawInteger() into out, in order, four steps at a time where
  // the lag table allows it.
  void DrawIntegers(int* out, int n);

  bool operator==(const Ranmar&) const = default;

  int I97;
  int J97;
  int C;
  int U[97];

 private:
  // One step of the generator on the given state.
  static int Step(int* u, int& i, int& j, int& c) {
    int uni = u[i] - u[j];
    if (uni < 0) uni += 16777216;
    u[i] = uni;
    i = i == 0 ? 96 : i - 1;
    j = j == 0 ? 96 : j - 1;
    c -= 7654321;
    if (c < 0) c += 16777213;
    uni -= c;
    if (uni < 0) uni += 16777216;
    return uni;
  }
};

// The published self-test: 0 when it passes, -1 when it fails.
int RanmarTest();
