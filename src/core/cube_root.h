// The cube root with the same bits as the C library's cbrt on x86-64: its steps and
// constants, with the exponent split off and put back by bit operations instead of its
// frexp and ldexp calls, inline (also in the AVX2 build of a hot-path function) and for
// four values at once, so that roots overlap.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hot_path.h"
#include "core/lanes.h"

namespace cube_root {

// Zero, subnormals, infinity, NaN and negative numbers are left to the library: the
// bits of a positive normal number less those of the smallest lie below NormalSpan.
constexpr std::uint64_t SmallestNormal = 0x0010000000000000;
constexpr std::uint64_t NormalSpan = 0x7fe0000000000000;
HotPathHelper bool Positive(std::uint64_t bits) { return bits - SmallestNormal < NormalSpan; }

// x = xm 2^xe with xm in [0.5, 1) is taken apart into the bits of xm, the factor
// 2^((xe % 3) / 3) and the bits that add xe / 3 to an exponent; the divisions
// truncate as in the library.
struct Parts {
  std::uint64_t Mantissa;
  double Factor;
  std::uint64_t Scale;
};

constexpr double Cbrt2 = 1.2599210498948731648;     // 2^(1/3)
constexpr double SqrCbrt2 = 1.5874010519681994748;  // 2^(2/3)

HotPathHelper Parts Split(std::uint64_t bits) {
  constexpr double factor[5] = {1.0 / SqrCbrt2, 1.0 / Cbrt2, 1.0, Cbrt2, SqrCbrt2};
  const int xe = static_cast<int>(bits >> 52) - 1022;
  return {(bits & 0x000fffffffffffff) | 0x3fe0000000000000, factor[2 + xe % 3],
          static_cast<std::uint64_t>(static_cast<std::int64_t>(xe / 3)) << 52};
}

// The root of xm times the factor: a first guess, one rational refinement. Results go
// to a reference, as the baseline passes no quad in registers.
template <class Real>
HotPathHelper void MantissaRoot(const Real& xm, const Real& factor, Real& root) {
  const Real u =
      0.354895765043919860 +
      (1.50819193781584896 +
       (-2.11499494167371287 +
        (2.44693122563534430 +
         (-1.83469277483613086 + (0.784932344976639262 - 0.145263899385486377 * xm) * xm) * xm) *
            xm) *
           xm) *
          xm;
  const Real t2 = u * u * u;
  root = u * (t2 + 2.0 * xm) / (2.0 * t2 + xm) * factor;
}

template <class To, class From>
To Cast(From from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace cube_root

HotPathHelper double CubeRoot(double x) {
  using namespace cube_root;
  const std::uint64_t bits = Cast<std::uint64_t>(x);
  if (!Positive(bits)) return std::cbrt(x);
  const Parts parts = Split(bits);
  double root;
  MantissaRoot(Cast<double>(parts.Mantissa), parts.Factor, root);
  return Cast<double>(Cast<std::uint64_t>(root) + parts.Scale);
}

// The roots of the four lanes of x into root, the same as one at a time; Split() with
// vector operations: the exponents in 32-bit lanes, their division by 3 in double
// precision (exact after the truncation: a third is never within a rounding of a
// whole number) and the factor chosen by the remainder.
HotPathHelper void CubeRoot(const DoubleQuad& x, DoubleQuad& root) {
  using namespace cube_root;
  using WordQuad = std::uint64_t __attribute__((vector_size(32)));
  using LongQuad = std::int64_t __attribute__((vector_size(32)));
  using HalfWords = std::int32_t __attribute__((vector_size(32)));
  WordQuad bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Positive() of every lane, as comparisons of doubles, which AVX2 has.
  if (QuadBits(x >= DBL_MIN && x <= DBL_MAX) != 0xF) {
    for (int lane = 0; lane < 4; ++lane) root[lane] = CubeRoot(x[lane]);
    return;
  }
  HalfWords halves;
  std::memcpy(&halves, &x, sizeof halves);
  const IntLanes xe = (__builtin_shufflevector(halves, halves, 1, 3, 5, 7) >> 20) - 1022;
  DoubleQuad exponent;
  Widen(xe, exponent);
  const IntLanes third = __builtin_convertvector(exponent / 3.0, IntLanes);
  DoubleQuad remainder;
  Widen(xe - (third + third + third), remainder);
  const DoubleQuad factor =
      remainder == 0.0
          ? 1.0
          : (remainder == 1.0
                 ? Cbrt2
                 : (remainder == 2.0 ? SqrCbrt2
                                     : (remainder == -1.0 ? 1.0 / Cbrt2 : 1.0 / SqrCbrt2)));
  const WordQuad mantissa = (bits & 0x000fffffffffffff) | 0x3fe0000000000000;
  LongQuad wideThird;
  Widen(third, wideThird);
  const WordQuad scale = (WordQuad)wideThird << 52;
  DoubleQuad xm;
  std::memcpy(&xm, &mantissa, sizeof xm);
  MantissaRoot(xm, factor, root);
  WordQuad result;
  std::memcpy(&result, &root, sizeof result);
  result += scale;
  std::memcpy(&root, &result, sizeof root);
}
