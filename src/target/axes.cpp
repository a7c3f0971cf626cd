// The surface matrix from the wafer-axis keywords.
#include <cmath>
#include <iostream>

#include "config/input_warnings.h"
#include "config/tokens.h"
#include "core/fatal.h"
#include "core/vector.h"

// Builds the rows of m from the unit axes A and F and their cross product N, turned by Cut_Tha and
// Cut_Phi in degrees. Example: ABC (0,0,1) and FLAT (1,0,0) give N = (0,1,0), and with both angles
// 0 the rows are (0,0,1), (1,0,0) and (0,-1,0).
void Matrix::SetAxes(Vector ABC, Vector FLAT, double Cut_Tha, double Cut_Phi, int verbose) {
  // The negated test also rejects a NaN length.
  if (!(ABC.Length() > 0.0))
    Fatal(ExitStatus::InconsistentAxis,
          "# Error: Matrix::SetAxes, the wafer axis ABC has zero length\n");
  if (!(FLAT.Length() > 0.0))
    Fatal(ExitStatus::InconsistentAxis,
          "# Error: Matrix::SetAxes, the wafer axis FLAT has zero length\n");
  const Vector A = ABC.Unit();
  const Vector F = FLAT.Unit();
  const Vector N(A.y * F.z - A.z * F.y, A.z * F.x - A.x * F.z, A.x * F.y - A.y * F.x);
  // This runs before the orthogonality check because parallel axes leave no normal to build the
  // frame from.
  if (N.Length() < GeometryTolerance)
    Fatal(ExitStatus::InconsistentAxis,
          "# Error: Matrix::SetAxes, the wafer axes ABC and FLAT are parallel\n");
  // F is used as given: a FLAT that is not orthogonal to ABC tilts the frame.
  const double cosine = A.Dot(F);
  if (std::fabs(cosine) > GeometryTolerance)
    WarnAboutInput(
        "# Warning: Matrix::SetAxes, the wafer axes ABC and FLAT are not orthogonal (cosine " +
        MessageNumber(cosine) + "); FLAT is used as given\n");
  const double pi = 3.141592653589793;
  // Multiplying by pi and then by 1/180 turns degrees into radians.
  const double theta = Cut_Tha * pi * 0.005555555555555556;
  const double phi = Cut_Phi * pi * 0.005555555555555556;
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  // When F is orthogonal to A, the three rows are orthonormal, and the angles 0, 0 give the rows
  // A, F and -N.
  const Vector rows[3] = {A * (ct * cp) + F * (ct * sp) + N * st, A * -sp + F * cp,
                          A * (st * cp) + F * (st * sp) - N * ct};
  for (int r = 0; r < 3; ++r) {
    m[r][0] = rows[r].x;
    m[r][1] = rows[r].y;
    m[r][2] = rows[r].z;
  }
  if (verbose) {
    std::cout << std::endl;
    const char* labels[3] = {" Axe X ", " Axe Y ", " Axe Z "};
    for (int r = 0; r < 3; ++r) PrintVector(std::cout << labels[r], rows[r]) << std::endl;
  }
}
