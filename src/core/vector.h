// Three-dimensional geometry: positions (Angstrom) and directions, 3x3 matrices for
// orientations, the process-wide surface matrix that turns a position into a depth,
// the geometric tolerance, vector input and output, and random rotations.
#pragma once

#include <cmath>
#include <iosfwd>

#include "core/fatal.h"

class Ranmar;

// Components below it count as zero; it is added to distance thresholds.
constexpr double GeometryTolerance = 1.0862e-05;

struct Vector {
  double x, y, z;

  Vector() = default;  // no default value: components are always given before use
  constexpr Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vector& o) const { return !(*this == o); }

  Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector operator-() const { return {-x, -y, -z}; }
  Vector operator*(double s) const { return {x * s, y * s, z * s}; }
  Vector operator/(double Divisor) const {
    Assert(Divisor != 0);
    return {x / Divisor, y / Divisor, z / Divisor};
  }
  Vector& operator+=(const Vector& o) { return *this = *this + o; }
  Vector& operator-=(const Vector& o) { return *this = *this - o; }
  Vector& operator*=(double s) { return *this = *this * s; }

  double Dot(double a, double b, double c) const { return x * a + y * b + z * c; }
  double Dot(const Vector& o) const { return Dot(o.x, o.y, o.z); }
  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Each component times 1/length; a vector of length exactly 0 comes back unchanged.
  Vector Unit() const {
    const double length = Length();
    if (length == 0.0) return *this;
    const double inverse = 1.0 / length;
    return {x * inverse, y * inverse, z * inverse};
  }
};

inline Vector operator*(double s, const Vector& v) { return v * s; }

// Row-major 3x3 matrix: m[row][column].
struct Matrix {
  double m[3][3];

  Vector Apply(const Vector& v) const {
    return {Row0(v.x, v.y, v.z), Row1(v.x, v.y, v.z), Row2(v.x, v.y, v.z)};
  }
  // The transpose applied: the inverse of a rotation.
  Vector ApplyTransposed(const Vector& v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }
  double Row0(double a, double b, double c) const {
    return m[0][0] * a + m[0][1] * b + m[0][2] * c;
  }
  double Row1(double a, double b, double c) const {
    return m[1][0] * a + m[1][1] * b + m[1][2] * c;
  }
  double Row2(double a, double b, double c) const {
    return m[2][0] * a + m[2][1] * b + m[2][2] * c;
  }

  // Fills the matrix from the wafer axes (ABC, FLAT) and the cut angles (degrees): row 0
  // is the depth axis. Zero-length or parallel axes end the process (500); axes that
  // are not orthogonal give a warning. Defined with the crystal code (src/target).
  void SetAxes(Vector ABC, Vector FLAT, double Cut_Tha, double Cut_Phi, int verbose);
};

// (0, 0, 0): marks a vector that the input left unset.
extern Vector NullVector;
// (1, 0, 0): the default direction of a particle record.
extern Vector UnitVectorX;
// Rotates target coordinates into the wafer frame; row 0 . position is the depth.
extern Matrix SurfaceMatrix;

// Stores the two constant vectors; the program entry calls it first of all.
void InitGlobalVectors();

// Writes "( x, y, z )", each component in a field of width 9 in the stream's format.
std::ostream& PrintVector(std::ostream& out, const Vector& v);
// Reads three whitespace-separated doubles; on failure the vector is left alone and
// the stream stays failed.
std::istream& ReadVector(std::istream& in, Vector& v);

// A uniformly distributed rotation Rz(a) Ry(b) Rz(c) from the generator's draws.
int RandomRotation(Ranmar& generator, Matrix& rotation);
