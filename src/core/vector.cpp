#include "core/vector.h"

#include <cmath>
#include <iomanip>
#include <istream>
#include <ostream>

#include "core/ranmar.h"

Vector NullVector{0.0, 0.0, 0.0};
Vector UnitVectorX{1.0, 0.0, 0.0};
Matrix SurfaceMatrix{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

void InitGlobalVectors() {
  NullVector = Vector(0.0, 0.0, 0.0);
  UnitVectorX = Vector(1.0, 0.0, 0.0);
}

std::ostream& PrintVector(std::ostream& out, const Vector& v) {
  out << "( " << std::setw(9) << v.x << ", " << std::setw(9) << v.y << ", " << std::setw(9) << v.z
      << " )";
  return out;
}

std::istream& ReadVector(std::istream& in, Vector& v) {
  double x, y, z;
  if (in >> x >> y >> z) v = Vector(x, y, z);
  return in;
}

namespace {
// cos and sin of a uniform angle over a full turn from a point of the quarter disc;
// a pair outside the disc, or exactly at its centre, is drawn again.
void DrawTurn(Ranmar& generator, double& c, double& s) {
  double p, q, d;
  do {
    p = generator.Draw();
    q = generator.Draw();
    d = p * p + q * q;
  } while (d > 1.0 || d == 0.0);
  c = (p * p - q * q) / d;
  s = 2.0 * p * q / d;
  if (generator.Draw() > 0.5) s = -s;
}
}  // namespace

int RandomRotation(Ranmar& generator, Matrix& r) {
  double ca, sa, cc, sc;
  DrawTurn(generator, ca, sa);
  double w = generator.Draw();
  double cb = generator.Draw() > 0.5 ? -w : w;
  double sb = std::sqrt(1.0 - cb * cb);
  DrawTurn(generator, cc, sc);
  r.m[0][0] = ca * cb * cc - sa * sc;
  r.m[0][1] = -ca * cb * sc - sa * cc;
  r.m[0][2] = ca * sb;
  r.m[1][0] = sa * cb * cc + ca * sc;
  r.m[1][1] = -sa * cb * sc + ca * cc;
  r.m[1][2] = sa * sb;
  r.m[2][0] = -sb * cc;
  r.m[2][1] = sb * sc;
  r.m[2][2] = cb;
  return 0;
}
