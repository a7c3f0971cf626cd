// The cube root with the same bits as the C library's cbrt on x86-64: its steps and
// constants, with the exponent split off and put back by bit operations instead of its
// frexp and ldexp calls, inline so that independent roots overlap.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline double CubeRoot(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Zero, subnormals, infinity, NaN and negative numbers are left to the library.
  if (bits - 0x0010000000000000 >= 0x7fe0000000000000) return std::cbrt(x);
  // x = xm 2^xe with xm in [0.5, 1).
  const int xe = static_cast<int>(bits >> 52) - 1022;
  bits = (bits & 0x000fffffffffffff) | 0x3fe0000000000000;
  double xm;
  std::memcpy(&xm, &bits, sizeof xm);

  // A first guess of xm^(1/3), one rational refinement, the factor 2^((xe % 3) / 3)
  // and, exactly, 2^(xe / 3); the divisions truncate as in the library.
  constexpr double Cbrt2 = 1.2599210498948731648;     // 2^(1/3)
  constexpr double SqrCbrt2 = 1.5874010519681994748;  // 2^(2/3)
  constexpr double factor[5] = {1.0 / SqrCbrt2, 1.0 / Cbrt2, 1.0, Cbrt2, SqrCbrt2};
  const double u =
      0.354895765043919860 +
      (1.50819193781584896 +
       (-2.11499494167371287 +
        (2.44693122563534430 +
         (-1.83469277483613086 + (0.784932344976639262 - 0.145263899385486377 * xm) * xm) * xm) *
            xm) *
           xm) *
          xm;
  const double t2 = u * u * u;
  const double ym = u * (t2 + 2.0 * xm) / (2.0 * t2 + xm) * factor[2 + xe % 3];
  std::uint64_t root;
  std::memcpy(&root, &ym, sizeof root);
  root += static_cast<std::uint64_t>(static_cast<std::int64_t>(xe / 3)) << 52;
  double result;
  std::memcpy(&result, &root, sizeof result);
  return result;
}
