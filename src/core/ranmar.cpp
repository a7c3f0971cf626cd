#include "core/ranmar.h"

#include <iostream>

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
