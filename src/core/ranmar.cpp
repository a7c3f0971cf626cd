#include "core/ranmar.h"

#include <algorithm>
#include <array>
#include <iostream>

#include "core/lanes.h"

void Ranmar::Init(int ij, int kl) {
  if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
    std::cerr << "\nThe first SEED must have a value beetwen 0 and 31328"
              << "\nThe second SEED beetwen 0 and 30081\n";
  }
  // A negative seed counts modulo 2^32 in the divisions.
  std::uint32_t uij = static_cast<std::uint32_t>(ij);
  std::uint32_t ukl = static_cast<std::uint32_t>(kl);
  std::uint32_t i = (uij / 177) % 177 + 2;
  std::uint32_t j = uij % 177 + 2;
  std::uint32_t k = (ukl / 169) % 178 + 1;
  std::uint32_t l = ukl % 169;
  for (int entry = 0; entry < 97; ++entry) {
    int s = 0;
    for (int weight = 1 << 23; weight > 0; weight >>= 1) {
      std::uint32_t m = ((i * j) % 179 * k) % 179;
      i = j;
      j = k;
      k = m;
      l = (53 * l + 1) % 169;
      if ((l * m) % 64 >= 32) s += weight;
    }
    U[entry] = s;
  }
  I97 = 96;
  J97 = 32;
  C = 362436;
}

namespace {
// Within a run of at most 33 steps no step reads a lag entry that an earlier step of
// the run wrote: x[n] = x[n-97] - x[n-33], and U[J97] is the entry written 33 steps
// before U[I97].
constexpr int LongestRun = 33;

// Offsets of the arithmetic sequence: step t of a run takes C - ((t + 1) x 7654321 mod
// 16777213), raised by 16777213 when negative, which is what t + 1 single steps give.
constexpr std::array<int, LongestRun> SequenceOffsets = [] {
  std::array<int, LongestRun> offsets{};
  long long offset = 0;
  for (int& entry : offsets) {
    offset = (offset + 7654321) % 16777213;
    entry = static_cast<int>(offset);
  }
  return offsets;
}();

// The value itself, or the value plus the modulus where it is negative.
IntLanes Wrapped(IntLanes v, int modulus) { return v + ((v < 0) & modulus); }
int Wrapped(int v, int modulus) { return v < 0 ? v + modulus : v; }
}  // namespace

void Ranmar::DrawIntegers(int* out, int n) {
  int i = I97, j = J97, c = C;
  while (n > 0) {
    // Steps while neither lag index wraps: U[i - t] takes U[i - t] - U[j - t].
    const int run = std::min({n, i + 1, j + 1, LongestRun});
    int t = 0;
    // Four steps at once: the lag entries at ascending addresses are steps t+3 .. t,
    // so the lanes are reversed into step order for the output.
    for (; t + 4 <= run; t += 4) {
      const IntLanes lag = Wrapped(
          LoadLanes<IntLanes>(&U[i - t - 3]) - LoadLanes<IntLanes>(&U[j - t - 3]), 16777216);
      StoreLanes(&U[i - t - 3], lag);
      const IntLanes steps = __builtin_shuffle(lag, IntLanes{3, 2, 1, 0});
      const IntLanes sequence = Wrapped(c - LoadLanes<IntLanes>(&SequenceOffsets[t]), 16777213);
      StoreLanes(&out[t], Wrapped(steps - sequence, 16777216));
    }
    for (; t < run; ++t) {
      const int lag = Wrapped(U[i - t] - U[j - t], 16777216);
      U[i - t] = lag;
      out[t] = Wrapped(lag - Wrapped(c - SequenceOffsets[t], 16777213), 16777216);
    }
    c = Wrapped(c - SequenceOffsets[run - 1], 16777213);
    i = i - run < 0 ? 96 : i - run;
    j = j - run < 0 ? 96 : j - run;
    out += run;
    n -= run;
  }
  I97 = i;
  J97 = j;
  C = c;
}

int RanmarTest() {
  static const int expected[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  Ranmar generator(1802, 9373);
  for (int n = 0; n < 20000; ++n) generator.Draw();
  for (int n = 0; n < 6; ++n) {
    int uni = static_cast<int>(generator.Draw() * 4096.0 * 4096.0);
    if (uni != expected[n]) return -1;
    std::cerr << "TEST " << n << " OK" << std::endl;
  }
  return 0;
}
