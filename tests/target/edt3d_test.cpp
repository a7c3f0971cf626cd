#include "target/edt3d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/vector.h"

namespace {
// A 4 x 6 x 8 box of edges 2, 3 and 4 A (spacing 0.5 A on every axis) whose value at
// point (i, j, k) is `value(i, j, k)`.
template <class F>
EDT MakeTable(F value) {
  EDT table;
  table.Allocate(2.0, 3.0, 4.0, 4, 6, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 8; ++k) table.Set(i, j, k, value(i, j, k));
  return table;
}

double Linear(int i, int j, int k) { return 1.0 + i + 10.0 * j + 100.0 * k; }

// The position of grid point (i, j, k) of that box.
double X(int i) { return (i - 2) * 0.5; }
double Y(int j) { return (j - 3) * 0.5; }
double Z(int k) { return (k - 4) * 0.5; }
}  // namespace

TEST(EDT, AllocateSetsGeometryAndStrides) {
  EDT table;
  EXPECT_EQ(table.Data, nullptr);
  table.Allocate(2.0, 3.0, 4.0, 4, 6, 8);
  EXPECT_EQ(table.Bytes, 8 * 4 * 6 * 8);
  EXPECT_EQ(table.StrideI, 48);
  EXPECT_EQ(table.StrideJ, 8);
  table.Set(1, 2, 3, 7.5);
  EXPECT_EQ(table.Data[48 + 16 + 3], 7.5);
}

TEST(EDT, GridPointsAndMidpoints) {
  const EDT table = MakeTable(Linear);
  EXPECT_DOUBLE_EQ(table.Value(X(1), Y(2), Z(3)), Linear(1, 2, 3));
  EXPECT_DOUBLE_EQ(table.Value(0.0, 0.0, 0.0), Linear(2, 3, 4));  // the middle point is the origin
  EXPECT_DOUBLE_EQ(table.Value(-1.0, -1.5, -2.0), Linear(0, 0, 0));
  EXPECT_DOUBLE_EQ(table.Value(X(1) + 0.25, Y(2), Z(3)), 0.5 * (Linear(1, 2, 3) + Linear(2, 2, 3)));
  EXPECT_DOUBLE_EQ(table.Value(X(1) + 0.25, Y(2) + 0.25, Z(3) + 0.25),
                   Linear(1, 2, 3) + 0.5 + 5.0 + 50.0);
}

TEST(EDT, IsPeriodicWithTheEdges) {
  const EDT table = MakeTable(Linear);
  // +L/2 folds onto -L/2, which is point 0.
  EXPECT_DOUBLE_EQ(table.Value(1.0, Y(2), Z(3)), Linear(0, 2, 3));
  for (double x : {-0.9, -0.3, 0.1, 0.6})
    for (int m : {-2, -1, 1, 3})
      EXPECT_NEAR(table.Value(x + 2.0 * m, 0.2 + 3.0 * m, -0.7 - 4.0 * m),
                  table.Value(x, 0.2, -0.7), 1e-9)
          << x << " " << m;
}

TEST(EDT, TheLastSliceExtrapolatesFromTheLastTwoPlanes) {
  const EDT table = MakeTable(Linear);
  // Between the last point (x = 0.5) and the edge (x = 1.0): planes 2 and 3, weight 1.5.
  EXPECT_DOUBLE_EQ(table.Value(0.75, Y(2), Z(3)), Linear(2, 2, 3) + 1.5);
  // Whole edges below -L/2 fold onto the upper edge: weight 2.
  EXPECT_DOUBLE_EQ(table.Value(-1.0 - 2.0, Y(2), Z(3)), Linear(2, 2, 3) + 2.0);
  EXPECT_DOUBLE_EQ(table.Value(-1.0 - 4.0, Y(2), Z(3)), Linear(2, 2, 3) + 2.0);
}

TEST(EDT, EmptyCornersTakeTheLargestCorner) {
  // Only point (1, 2, 3) holds a density; its neighbours are vacuum.
  const EDT lonely =
      MakeTable([](int i, int j, int k) { return i == 1 && j == 2 && k == 3 ? 5.0 : 0.0; });
  EXPECT_DOUBLE_EQ(lonely.Value(X(1) + 0.2, Y(2) + 0.1, Z(3) + 0.4), 5.0);
  const EDT faint = MakeTable([](int, int, int) { return 1e-11; });
  // The corners are kept in single precision.
  EXPECT_EQ(faint.Value(0.1, 0.2, 0.3), static_cast<float>(1e-11));
  const EDT vacuum = MakeTable([](int, int, int) { return 0.0; });
  EXPECT_DOUBLE_EQ(vacuum.Value(0.1, 0.2, 0.3), 1e-10);
  // Just above 1e-10 is no vacuum, although single precision rounds it to 1e-10: the
  // corner (1, 2, 3) weighs 0.6 x 0.8 x 0.2 and the others keep their own value.
  const double above = std::nextafter(1e-10, 1.0);
  ASSERT_EQ(static_cast<float>(above), static_cast<float>(1e-10));
  const EDT faintAround =
      MakeTable([&](int i, int j, int k) { return i == 1 && j == 2 && k == 3 ? 5.0 : above; });
  EXPECT_NEAR(faintAround.Value(X(1) + 0.2, Y(2) + 0.1, Z(3) + 0.4), 5.0 * 0.096, 1e-9);
}

TEST(EDT, ANonPositiveResultBecomesTheFloor) {
  // Planes 2 and 3 along x hold 1 and 0.1: extrapolation with weight 2 gives -0.8.
  const EDT table = MakeTable([](int i, int, int) { return i == 3 ? 0.1 : 1.0; });
  EXPECT_DOUBLE_EQ(table.Value(-3.0, 0.0, 0.0), 1e-10);
  EXPECT_EQ(table.Value(0.5, 0.0, 0.0), static_cast<float>(0.1));
}

TEST(EDT, CoordinatesThatAreNotNumbersStayInsideTheGrid) {
  const EDT table = MakeTable(Linear);
  EXPECT_GE(table.Value(NAN, 0.0, 0.0), 1e-10);
  EXPECT_GE(table.Value(0.0, INFINITY, 0.0), 1e-10);
}

TEST(EDT, LocatedCellsInterpolateToTheValueOfTheirPoints) {
  // Points inside, on the edges, in the last slice, folded from near and very far
  // outside, whole edges below the box, and not numbers; taken in pairs and one alone.
  const EDT table = MakeTable([](int i, int j, int k) { return k == 5 ? 0.0 : Linear(i, j, k); });
  const Vector points[] = {{0.1, 0.2, 0.3},    {1.0, -1.5, 2.0},          {0.75, 1.3, 1.9},
                           {-7.3, 9.1, 0.6},   {NAN, 0.0, 0.4},           {0.2, INFINITY, -2.0},
                           {-3.0, -4.5, -6.0}, {1e12 + 0.3, -3e11, 7e15}, {-0.4, 0.9, -1.2}};
  constexpr int n = sizeof(points) / sizeof(points[0]);
  EDT::Cells cells;
  double values[n];
  table.Locate(points, n, cells);
  table.Interpolate(cells, n, values);
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(values[k], table.Value(points[k].x, points[k].y, points[k].z)) << k;
}

TEST(EDT, LookupsFollowValuesChangedAfterAnEarlierLookup) {
  EDT table = MakeTable(Linear);
  const auto lookup = [](const EDT& t, Vector point) {
    EDT::Cells cells;
    double value;
    t.Locate(&point, 1, cells);
    t.Interpolate(cells, 1, &value);
    return value;
  };
  EXPECT_EQ(lookup(table, {X(1), Y(2), Z(3)}), Linear(1, 2, 3));
  table.Set(1, 2, 3, 0.5);
  EXPECT_EQ(lookup(table, {X(1), Y(2), Z(3)}), 0.5);
  // Half-way between planes 4 and 5, on the edge i = 1, j = 2 to 3 of the cell.
  const Vector between = {X(1), Y(2) + 0.25, Z(4) + 0.25};
  const EDT copy = table;  // a copy shares the grid and its cells
  EXPECT_EQ(lookup(copy, between),
            0.25 * (Linear(1, 2, 4) + Linear(1, 3, 4) + Linear(1, 2, 5) + Linear(1, 3, 5)));
  table.CutPlane(0.0, 0.0, 0.25, 0.0, 0.0, 1.0);  // z > 0.25: planes k = 5, 6, 7
  // The vacuum corners of plane 5 take the largest corner, Linear(2, 3, 4).
  EXPECT_EQ(lookup(copy, between),
            0.5 * (0.5 * (Linear(1, 2, 4) + Linear(1, 3, 4)) + Linear(2, 3, 4)));
}

TEST(EDT, CutPlaneEmptiesThePointsInFrontOfThePlane) {
  EDT table = MakeTable(Linear);
  table.CutPlane(0.0, 0.0, 0.25, 0.0, 0.0, 1.0);  // z > 0.25: planes k = 5, 6, 7
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(table.Data[1 * table.StrideI + 2 * table.StrideJ + k],
              k >= 5 ? 1e-30 : Linear(1, 2, k))
        << k;
}
