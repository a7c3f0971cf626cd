/*
 * Checks Matrix::SetAxes, which turns the wafer axes ABC and FLAT and two cut angles into three
 * rows. The cases are hand-worked rows for simple axes, unit orthogonal rows of determinant −1 for
 * general angles, the verbose print, the warning for non-orthogonal axes, and the exits for zero
 * or parallel ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/vector.h"

namespace {
Vector Row(const Matrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void ExpectRow(const Matrix& m, int r, const Vector& expected) {
  EXPECT_NEAR(m.m[r][0], expected.x, 1e-12) << "row " << r;
  EXPECT_NEAR(m.m[r][1], expected.y, 1e-12) << "row " << r;
  EXPECT_NEAR(m.m[r][2], expected.z, 1e-12) << "row " << r;
}

double Determinant(const Matrix& m) {
  const Vector a = Row(m, 0), b = Row(m, 1), c = Row(m, 2);
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
         a.z * (b.x * c.y - b.y * c.x);
}
}  // namespace

TEST(SetAxes, AxesWithoutCutAngles) {
  Matrix m;
  m.SetAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0.0, 0.0, 0);
  ExpectRow(m, 0, {1, 0, 0});
  ExpectRow(m, 1, {0, 1, 0});
  // The third row is −(A × F): (1, 0, 0) × (0, 1, 0) = (0, 0, 1), negated.
  ExpectRow(m, 2, {0, 0, -1});
  // Axes of any length are normalised: ABC (1 1 0) with FLAT (0 0 1).
  m.SetAxes(Vector(2, 2, 0), Vector(0, 0, 3), 0.0, 0.0, 0);
  const double h = std::sqrt(0.5);
  ExpectRow(m, 0, {h, h, 0});
  ExpectRow(m, 1, {0, 0, 1});
  // With A = (h, h, 0) and F = (0, 0, 1), A × F = (h, −h, 0), so the third row is (−h, h, 0).
  ExpectRow(m, 2, {-h, h, 0});
}

TEST(SetAxes, CutAnglesTiltTheDepthAxis) {
  Matrix m;
  m.SetAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0.0, 90.0, 0);  // phi turns A towards F
  ExpectRow(m, 0, {0, 1, 0});
  ExpectRow(m, 1, {-1, 0, 0});
  // Here A becomes (0, 0, 1), and the third row −(A × F) becomes (1, 0, 0).
  m.SetAxes(Vector(1, 0, 0), Vector(0, 1, 0), 90.0, 0.0, 0);  // theta turns A towards A x F
  ExpectRow(m, 0, {0, 0, 1});
  ExpectRow(m, 2, {1, 0, 0});
  m.SetAxes(Vector(1, 1, 1), Vector(1, -1, 0), 7.0, 33.0, 0);
  // Testing each row against the next, cyclically, covers all three pairs.
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(Row(m, r).Length(), 1.0, 1e-12);
    EXPECT_NEAR(Row(m, r).Dot(Row(m, (r + 1) % 3)), 0.0, 1e-12);
  }
  // The frame keeps the handedness of the uncut case, whose third row is minus A × F.
  EXPECT_NEAR(Determinant(m), -1.0, 1e-12);
}

TEST(SetAxes, VerboseWritesTheThreeAxes) {
  Matrix m;
  testing::internal::CaptureStdout();
  m.SetAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0.0, 0.0, 1);
  // With the flag set, each axis is printed in fields ten characters wide, after a blank line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n Axe X (         1,         0,         0 )\n"
            " Axe Y (         0,         1,         0 )\n"
            " Axe Z (         0,         0,        -1 )\n");
}

TEST(SetAxes, AxesThatAreNotOrthogonalWarn) {
  Matrix m;
  testing::internal::CaptureStderr();
  m.SetAxes(Vector(1, 0, 0), Vector(1, 1, 0), 0.0, 0.0, 0);
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the warning.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(
                "# Warning: Matrix::SetAxes, the wafer axes ABC and FLAT are not orthogonal", 0),
            0u);
  testing::internal::CaptureStderr();
  m.SetAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0.0, 0.0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SetAxesDeathTest, ZeroOrParallelAxesEndWithStatus500) {
  Matrix m;
  const struct {
    Vector abc, flat;
    const char* message;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}, "the wafer axis ABC has zero length"},
      {{1, 0, 0}, {0, 0, 0}, "the wafer axis FLAT has zero length"},
      {{1, 1, 0}, {-2, -2, 0}, "the wafer axes ABC and FLAT are parallel"},
  };
  // An exit status keeps only its low 8 bits, so 500 arrives as 244; antiparallel axes count as
  // parallel.
  for (const auto& c : cases)
    EXPECT_EXIT(m.SetAxes(c.abc, c.flat, 0.0, 0.0, 0), testing::ExitedWithCode(500 % 256),
                std::string("# Error: Matrix::SetAxes, ") + c.message);
}
