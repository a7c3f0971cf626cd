#include "core/ranmar.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <iterator>

#include "core/hot_path.h"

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
    // The lag table's entries 96, 95, .. 0 are the sequence's first values.
    Lags[Long - 1 - entry] = s;
  }
  std::fill(Lags + Long, std::end(Lags), 0);
  Start = 0;
  C = 362436;
}

void Ranmar::Rewind() {
  std::memmove(Lags, Lags + Start, sizeof(Lags[0]) * Long);
  Start = 0;
}

bool Ranmar::operator==(const Ranmar& other) const {
  return C == other.C && std::equal(Lags + Start, Lags + Start + Long, other.Lags + other.Start);
}

namespace {
// Values made by one pass of the batched loop; a step reads no value that the pass made
// less than 33 steps before it, which eight lanes at a time respect.
constexpr int Chunk = 128;

// Offsets of the arithmetic sequence: step t of a pass takes C - ((t + 1) x 7654321 mod
// 16777213), raised by 16777213 when negative, which is what t + 1 single steps give.
constexpr std::array<int, Chunk> SequenceOffsets = [] {
  std::array<int, Chunk> offsets{};
  long long offset = 0;
  for (int& entry : offsets) {
    offset = (offset + 7654321) % 16777213;
    entry = static_cast<int>(offset);
  }
  return offsets;
}();

// Eight 32-bit integers: two registers of the baseline, one of AVX2; and four.
using IntOctet = int __attribute__((vector_size(32)));
using IntQuad = int __attribute__((vector_size(16)));

// One step of a pass in every lane: older and recent the values 97 and 33 steps back,
// the lagged values to lagged, the values to out, offset from SequenceOffsets. The
// differences lie above -2^24, so that their low 24 bits wrap them modulo 2^24.
template <class Lanes>
HotPathHelper void DrawLanes(const int* older, const int* recent, int* lagged, const int* offset,
                             int c, int* out) {
  Lanes a, b, o;  // through memcpy: the baseline passes no octet in registers
  std::memcpy(&a, older, sizeof a);
  std::memcpy(&b, recent, sizeof b);
  const Lanes lag = (a - b) & 16777215;
  std::memcpy(lagged, &lag, sizeof lag);
  std::memcpy(&o, offset, sizeof o);
  Lanes sequence = c - o;
  sequence += (sequence < 0) & 16777213;
  const Lanes value = (lag - sequence) & 16777215;
  std::memcpy(out, &value, sizeof value);
}

// The value itself, or the value plus the modulus where it is negative.
int Wrapped(int v, int modulus) { return v < 0 ? v + modulus : v; }
}  // namespace

HotPath void Ranmar::DrawIntegers(int* out, int n) {
  while (n > 0) {
    if (Start + Chunk > Room) Rewind();
    const int chunk = std::min(n, Chunk);
    int* const x = Lags + Start;  // x[t] is x[n-97] of step t, x[t + 64] its x[n-33]
    int t = 0;
    const int c = C;  // a copy, which the stores to out cannot change
    for (; t + 8 <= chunk; t += 8)
      DrawLanes<IntOctet>(x + t, x + t + Long - Short, x + Long + t, &SequenceOffsets[t], c,
                          out + t);
    if (t + 4 <= chunk) {
      DrawLanes<IntQuad>(x + t, x + t + Long - Short, x + Long + t, &SequenceOffsets[t], c,
                         out + t);
      t += 4;
    }
    for (; t < chunk; ++t) {
      const int lag = Wrapped(x[t] - x[t + Long - Short], 16777216);
      x[Long + t] = lag;
      out[t] = Wrapped(lag - Wrapped(C - SequenceOffsets[t], 16777213), 16777216);
    }
    C = Wrapped(C - SequenceOffsets[chunk - 1], 16777213);
    Start += chunk;
    out += chunk;
    n -= chunk;
  }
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
