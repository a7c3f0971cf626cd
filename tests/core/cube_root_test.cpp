#include "core/cube_root.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Whether the cube root of each of count arguments from next() has the library's bits,
// alone and in every lane of a quad with the three arguments before it; if not, how
// many differ and the first few of them.
template <class Next>
testing::AssertionResult SameBitsAsTheLibrary(long count, Next next) {
  long differing = 0;
  std::ostringstream shown;
  shown.precision(17);
  const auto compare = [&](double x, double ours, double library, const char* way, int lane) {
    if (Bits(ours) == Bits(library)) return;
    if (++differing <= 5)
      shown << "\ncbrt(" << x << ") = " << library << ", not " << ours << " " << way << " " << lane;
  };
  DoubleQuad quad = {1, 1, 1, 1}, roots = {1, 1, 1, 1};  // the latest four, the newest last
  for (long n = 0; n < count; ++n) {
    const double x = next();
    const double library = std::cbrt(x);
    compare(x, CubeRoot(x), library, "alone", 0);
    quad = DoubleQuad{quad[1], quad[2], quad[3], x};
    roots = DoubleQuad{roots[1], roots[2], roots[3], library};
    DoubleQuad ours;
    CubeRoot(quad, ours);
    for (int lane = 0; lane < 4; ++lane)
      compare(quad[lane], ours[lane], roots[lane], "in lane", lane);
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << differing << " of " << 5 * count << " roots differ:" << shown.str();
}

TEST(CubeRoot, SameBitsAsTheLibraryAtEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Those that CubeRoot leaves to the library, then normal numbers: the ends of their
  // range, exact cubes, powers of ten and the arguments of the smallest and the largest
  // density in use.
  std::vector<double> values = {0.0,     -0.0,    inf, -inf, nan,  DBL_TRUE_MIN, -8.0,   -DBL_MIN,
                                DBL_MIN, DBL_MAX, 1.0, 8.0,  27.0, 0.125,        1e-300, 1e300};
  values.insert(values.end(), {0.23873241460667102 / 1e-10, 0.23873241460667102 / 10});
  // Every power of two, subnormal ones too, and its neighbours: each exponent, so each
  // residue of the exponent mod 3, at both ends of the mantissa.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, inf)});
  }
  std::size_t next = 0;
  EXPECT_TRUE(
      SameBitsAsTheLibrary(static_cast<long>(values.size()), [&] { return values[next++]; }));
}

TEST(CubeRoot, SameBitsAsTheLibraryOverAllPositiveDoubles) {
  // Bit patterns uniform from the smallest subnormal to the largest finite double.
  std::mt19937_64 generator(20240611);
  std::uniform_int_distribution<std::uint64_t> patterns(1, Bits(DBL_MAX));
  EXPECT_TRUE(SameBitsAsTheLibrary(10'000'000, [&] { return FromBits(patterns(generator)); }));
}

TEST(CubeRoot, SameBitsAsTheLibraryForTheElectronDensities) {
  // The radius of one electron's volume takes the root of 3 / (4 pi rho), with
  // densities rho from 1e-10 to 10, uniform in their logarithm.
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> exponents(-10, 1);
  EXPECT_TRUE(SameBitsAsTheLibrary(
      10'000'000, [&] { return 0.23873241460667102 / std::pow(10.0, exponents(generator)); }));
}

}  // namespace
