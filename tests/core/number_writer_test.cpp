#include "core/number_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <vector>

namespace {
// The value as a stream in the classic locale writes it, in the notation, precision and
// width given.
std::string Streamed(double value, std::chars_format notation, int precision, int width) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  if (notation == std::chars_format::fixed) out << std::fixed;
  if (notation == std::chars_format::scientific) out << std::scientific;
  out << std::setprecision(precision) << std::setw(width) << value;
  return out.str();
}

// Special values, rounding boundaries of six digits and of the switch between the fixed
// and the exponent form of "%g", and values spread over the whole range by their bits.
std::vector<double> Values() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                1e-5,
                                1e-4,
                                9.99999e-5,
                                9.999995e-5,
                                999999.5,
                                999999.4,
                                1e6,
                                123456.5,
                                0.1,
                                1.0 / 3,
                                2.5e-323,
                                1.7976931348623157e308,
                                inf,
                                -inf,
                                std::nan(""),
                                -std::nan(""),
                                0.0822664,
                                6.07782e+18,
                                1e10};
  std::mt19937_64 bits(12345);
  for (int k = 0; k < 20000; ++k) {
    values.push_back(std::bit_cast<double>(bits()));
    // Values of the sizes that the result files hold, with many digits.
    values.push_back(std::ldexp(static_cast<double>(bits() >> 11), -53) *
                     std::pow(10.0, static_cast<int>(bits() % 50) - 25));
  }
  return values;
}
}  // namespace

TEST(AppendNumber, WritesEveryValueAsTheStreamDoes) {
  const struct {
    std::chars_format notation;
    int precision, width;
  } formats[] = {{std::chars_format::general, 6, 0},   {std::chars_format::general, 4, 15},
                 {std::chars_format::general, 10, 15}, {std::chars_format::fixed, 4, 15},
                 {std::chars_format::fixed, 10, 15},   {std::chars_format::scientific, 6, 0}};
  for (const auto& f : formats) {
    SCOPED_TRACE(testing::Message() << "precision " << f.precision << ", width " << f.width);
    for (const double value : Values()) {
      // Fixed notation of the largest values is longer than a result line ever is.
      if (f.notation == std::chars_format::fixed && std::fabs(value) > 1e30) continue;
      std::string text = "x";
      AppendNumber(text, value, f.notation, f.precision, static_cast<std::size_t>(f.width));
      ASSERT_EQ(text, "x" + Streamed(value, f.notation, f.precision, f.width))
          << std::hexfloat << value;
    }
  }
}

TEST(NumberWriter, WritesFloatsIntegersAndTextAsTheStreamDoes) {
  NumberWriter writer;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const float bin = 0.1f * 3.0f;
  const std::int64_t samples = 123456789012;
  const unsigned job = 4000000000u;
  writer << "# " << -25 << ' ' << samples << " " << job << '\n' << bin << " " << 1e-7 << "\n";
  out << "# " << -25 << ' ' << samples << " " << job << '\n' << bin << " " << 1e-7 << "\n";
  EXPECT_EQ(writer.Text, out.str());
}

TEST(AppendInteger, PadsToTheWidth) {
  std::string text;
  AppendInteger(text, 42u, 7);
  AppendInteger(text, -12345678, 7);
  EXPECT_EQ(text, "     42-12345678");
}
