// The scattering-table calculator: integrates the classical two-body motion of a
// projectile and a target atom under the screened Coulomb potential of the pair, and
// tabulates the asymptotic outcome (collision point, recoil start, recoil direction and
// the two final energies) on the grid of projectile energies and impact parameters.
#pragma once

#include <memory>
#include <string>

#include "core/vector.h"
#include "physics/indexes.h"
#include "physics/screening.h"

// The asymptotic outcome of one collision, lengths in A and energies in eV.
struct CollisionOutcome {
  double Q0;             // collision point on the incoming axis
  double Q1;             // start point of the recoil on the incoming axis
  double CosDeflection;  // cosine of the projectile's deflection
  double Q2;             // cosine of the recoil direction with the incoming direction
  double Q3;             // final energy of the projectile
  double Q4;             // final energy of the target atom
  double Q5, Q6;         // reserved, 0
};

// Limit of the time steps of one collision; an integration still running after it has
// broken down (a specific screening whose force is not finite) and ends the process.
constexpr long MaxIntegrationSteps = 10000000;

class TC {
 public:
  // Internal units are SI.
  double Z1, Z2;
  double M1, M2;           // kg
  double ImpactParameter;  // m
  Matrix Orientation;      // calculation frame to collision frame; row 0 incoming direction
  Matrix OrientationT;
  double Dt;      // s, the longest step: 0.001 A at the start speed
  double StepDt;  // s, the current step
  Vector V1, V2;
  Vector R1, R2;
  Vector A1, A2;
  Vector A1Prev, A2Prev;
  double HalfDt, HalfDt2;  // of the current step
  double Coulomb;          // J m
  // Rows of RowValues floats: value q of point j at 7 j + q.
  std::unique_ptr<float[]> Table;
  int Rows = 0;
  SSF Screening;

  // Prepares the calculator for atomic numbers Z1, Z2 and masses M1, M2 (amu) with the
  // pair's screening (code from SpecificPotentialTable) and a fresh table of nE rows,
  // every value 1.0.
  void Init(double Z1, double Z2, double M1, double M2, int nE);
  // Computes energy row i into row i with progress lines on the error stream.
  void ComputeIndex(int i);
  // Computes every row on the machine's cores, exactly as ComputeIndex would, with a
  // progress line for each.
  void ComputeTable();
  // The 30 points of energy i at angle index k into row rowA + rowB.
  void Row(int i, int k, int rowA, int rowB);
  // One point at energy i and impact parameter j with the angles theta = k2 pi,
  // phi = 2 k1 pi, psi = 2 k3 pi, stored at row i + k1 + k2 + k3; with print set, the
  // outcome is written on the standard output.
  void Point(int i, int k1, int k2, int k3, int j, int print);
  void SetOrientation(double sinTheta, double cosTheta, double sinPhi, double cosPhi, double sinPsi,
                      double cosPsi);
  // Start state: projectile at the offsets (m) with energy E (J) along the incoming
  // direction, target atom at rest at the origin.
  void SetStart(double E, double x0, double y0, double z0);
  // Runs the collision until the two atoms separate beyond 10 A.
  void Integrate();
  CollisionOutcome Asymptotes() const;
  // One collision outside the grid: energy in eV, impact parameter in A, angles in rad.
  CollisionOutcome Collide(double E, double p, double theta, double phi, double psi);
  // The text table of rows 0..nE-1, its header stamped with the method and the checksum
  // of the values; status 301 when it cannot be written.
  void SAVE_ASCII(const std::string& path, int nE);
  // A 200-byte header and the float rows unformatted; status 301 when it cannot be written.
  void SAVE_BINARY(const std::string& path, int nE);

 private:
  double StartEnergy = 0.0;  // J, for the message of a broken integration
  double StartSpeed = 0.0;   // m/s

  void ComputeAccelerations();
  // Sets the current step for the separation r (m) of the atoms.
  void SetStep(double r);
  void SetStepTime(double dt);
  // Runs the collision set up by SetStart; false when it does not end within the limit.
  bool Advance();
  std::string BrokenCollision() const;
  float* RowValuesOf(int row);
  // Point j of energy E (J) into the seven floats at `point`, the 30 points of energy
  // index i at the angle phi into `row`; false when a collision does not end.
  bool ComputePoint(double E, int j, float* point);
  bool ComputeRow(int i, double phi, float* row);
  static void ReportRow(int i, double seconds);
  // The atoms, the force constant and the screening of the other calculator's pair.
  void TakePairOf(const TC& other);
};

// The one calculator of the process.
extern TC TableCalculator;
