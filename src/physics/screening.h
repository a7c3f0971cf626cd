// Screening functions Phi(r) of the screened Coulomb potential V = Z1 Z2 e^2 Phi(r) / r:
// five analytic models and specific functions read from the table directory, all
// tabulated with their radial derivative on one fixed radial grid.
#pragma once

#include <string>

// Radial grid of the tabulated screening: ScreeningPoints radii r_i = i x ScreeningStep A.
constexpr int ScreeningPoints = 1000;
constexpr double ScreeningStep = 0.005;         // A
constexpr double ScreeningPointsPerA = 200.0;  // 1 / ScreeningStep
// Rows a specific screening file may hold.
constexpr int MaxScreeningRows = 1088;

// Potential codes (SpecificPotentialTable values); any other code is the universal model.
namespace PotentialCode {
constexpr int Specific = 1;
constexpr int ThomasFermi = 2;
constexpr int Moliere = 3;
constexpr int LenzJensen = 4;
constexpr int Bohr = 5;
constexpr int SpecificWithoutDerivative = 6;
}  // namespace PotentialCode

// The screening of one ordered pair; SSF::Init writes every field.
struct SSF {
  double Phi[ScreeningPoints];   // Phi(r_i)
  double DPhi[ScreeningPoints];  // dPhi/dr at r_i, 1/A
  double ScreeningLength;        // universal screening length a of the pair, A

  // Fills the record for atomic numbers Z1, Z2 with the model of the potential code.
  // Codes 1 and 6 read "ssfZ1Z2.dat" / "ssfZ1Z2.wopd" from TABLES3DDIR; code 6 also
  // writes its result to "ssfZ1Z2.w".
  void Init(int Z1, int Z2, int code);
};

// The potential code of the ordered pair from SpecificPotentialTable.
int PairPotentialCode(int Z1, int Z2);

// The path of a screening file of the pair in the table directory, for the extension
// "dat", "wopd" or "w".
std::string ScreeningFilePath(int Z1, int Z2, const char* extension);

// Analytic models of the reduced distance x = r / a: Phi and dPhi/dx.
void ScreenMoliere(double x, double& phi, double& dphi);
void ScreenLenzJensen(double x, double& phi, double& dphi);
void ScreenBohr(double x, double& phi, double& dphi);
void ScreenUniversal(double x, double& phi, double& dphi);
double ScreenThomasFermi(double x);

// A four-term exponential screening sum c_k e^(b_k x) with derivative coefficients d_k.
struct ExpSumScreening {
  double b[4];  // exponents
  double c[4];  // coefficients
  double d[4];  // -b_k c_k

  void InitUniversal();
  double Phi(double x) const;
  // Phi(x) and -dPhi/dx.
  void PhiAndDerivative(double x, double& phi, double& minusDerivative) const;
};
