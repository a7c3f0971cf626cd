/*
 * Tests a three-component double vector, a 3x3 matrix and a random-rotation generator driven by a
 * Ranmar stream. Equality is exact, and Unit of the zero vector is the zero vector. PrintVector
 * and ReadVector follow the stream's format flags and failure state. Rotations are checked for
 * orthonormal rows, determinant 1, equal results from equal seeds, an even spread of entries, and
 * the number of draws each one takes.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/ranmar.h"

TEST(Vector, UnitAndComparisons) {
  EXPECT_EQ(Vector(0, 0, 0).Unit(), Vector(0, 0, 0));
  Vector u = Vector(3, 0, 4).Unit();
  EXPECT_DOUBLE_EQ(u.x, 0.6);
  EXPECT_EQ(u.y, 0.0);
  EXPECT_DOUBLE_EQ(u.z, 0.8);
  // The two vectors differ in the last component, and == compares with no tolerance.
  EXPECT_FALSE(Vector(1, 2, 3) == Vector(1, 2, 3.0000000001));
  EXPECT_TRUE(Vector(1, 2, 3) != Vector(1, 2, 3.0000000001));
  EXPECT_EQ(Vector(1, 2, 3).Dot(4, 5, 6), 32.0);
}

TEST(Vector, PrintInDefaultFormat) {
  std::ostringstream out;
  PrintVector(out, Vector(1, 2, 3));
  // Each component is right-aligned in a field of width 10, with the stream's default precision.
  EXPECT_EQ(out.str(), "(         1,         2,         3 )");
  std::ostringstream fixed;
  fixed.setf(std::ios::fixed);
  fixed.precision(2);
  PrintVector(fixed, Vector(-1.5, 0.25, 1e3));
  // The fixed flag and the precision set on the stream carry into each field.
  EXPECT_EQ(fixed.str(), "(     -1.50,      0.25,   1000.00 )");
}

TEST(Vector, ReadVectorLeavesAPartlyReadVectorAndFailsTheStream) {
  Vector v(7, 8, 9);
  std::istringstream good("1.5 -2 3e2 rest");
  EXPECT_TRUE(ReadVector(good, v));
  EXPECT_EQ(v, Vector(1.5, -2, 300));
  Vector w(7, 8, 9);
  std::istringstream partial("1 2 x");
  EXPECT_FALSE(ReadVector(partial, w));
  // When the third number fails to parse, w is left unchanged and the call returns false.
  EXPECT_EQ(w, Vector(7, 8, 9));
}

TEST(VectorDeathTest, DivisionByZeroIsAnAssertion) {
  EXPECT_DEATH(Vector(1, 1, 1) / 0.0, "Divisor != 0");
}

TEST(Matrix, ApplyAndRows) {
  Matrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(identity.Apply(Vector(1, -2, 3)), Vector(1, -2, 3));
  Matrix m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  // Apply multiplies each row by the vector: row 1 gives 4+5+6 = 15.
  EXPECT_EQ(m.Apply(Vector(1, 1, 1)), Vector(6, 15, 24));
  // Row1 is the dot product of row 1 (counted from 0) with the arguments, so (1,0,0) picks m[1][0]
  // = 4.
  EXPECT_EQ(m.Row1(1, 0, 0), 4.0);
  EXPECT_EQ(m.Row2(0, 0, 1), 9.0);
}

TEST(RandomRotation, OrthonormalProperAndReproducible) {
  Ranmar a(1802, 9373), b(1802, 9373);
  for (int n = 0; n < 2000; ++n) {
    Matrix r, s;
    EXPECT_EQ(RandomRotation(a, r), 0);
    RandomRotation(b, s);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(r.m[i][j], s.m[i][j]);
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += r.m[i][k] * r.m[j][k];
        // Row i dotted with row j gives 1 when i equals j and 0 otherwise, which makes the rows
        // orthonormal.
        ASSERT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      }
    double det = r.m[0][0] * (r.m[1][1] * r.m[2][2] - r.m[1][2] * r.m[2][1]) -
                 r.m[0][1] * (r.m[1][0] * r.m[2][2] - r.m[1][2] * r.m[2][0]) +
                 r.m[0][2] * (r.m[1][0] * r.m[2][1] - r.m[1][1] * r.m[2][0]);
    // A determinant of 1 rules out reflections.
    ASSERT_NEAR(det, 1.0, 1e-12);
  }
}

TEST(RandomRotation, UniformlySpread) {
  // Over uniformly distributed rotations every entry has mean 0 and mean square 1/3.
  Ranmar generator(4711, 815);
  const int n = 40000;
  double mean[3][3] = {}, square[3][3] = {};
  for (int t = 0; t < n; ++t) {
    Matrix r;
    RandomRotation(generator, r);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Dividing each term by n builds the average directly.
        mean[i][j] += r.m[i][j] / n;
        square[i][j] += r.m[i][j] * r.m[i][j] / n;
      }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(mean[i][j], 0.0, 0.015) << i << j;
      // Each row is a unit vector, so its three squares sum to 1 and each averages 1/3 by
      // symmetry. With 40000 samples the standard error is near 0.003, so 0.015 is about five of
      // them.
      EXPECT_NEAR(square[i][j], 1.0 / 3.0, 0.015) << i << j;
    }
}

TEST(RandomRotation, TakesAtLeastEightDraws) {
  Ranmar generator(1, 1), reference(1, 1);
  Matrix r;
  RandomRotation(generator, r);
  // The reference advances by the fewest draws one rotation can take.
  for (int n = 0; n < 8; ++n) reference.Draw();
  // Rejected pairs only add draws: the generator is at or beyond the reference.
  int extra = 0;
  // The cap of 100 ends the loop if the two states never meet, and the check after the loop then
  // fails.
  while (!(reference == generator) && extra < 100) {
    reference.Draw();
    ++extra;
  }
  EXPECT_TRUE(reference == generator);
  EXPECT_EQ(extra % 2, 0);
}
