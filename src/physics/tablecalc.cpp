#include "physics/tablecalc.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>

#include "core/fatal.h"
#include "core/parallel.h"
#include "core/table_cache.h"
#include "physics/pair_table_stamp.h"

TC TableCalculator;

namespace {

constexpr double AtomicMassUnit = 1.672623e-27;      // kg per amu, as the tables use it
constexpr double ElementaryCharge = 1.60217733e-19;  // C; also J per eV
constexpr double JouleToEV = 6.241506363094028e18;
constexpr double MetrePerA = 1e-10;
constexpr double StopSeparation = 1e-9;  // m
// The screening table gives no force from 4.99 A on. The projectile starts beyond that
// range, so the pair starts with no potential energy and the final energies add up to E.
constexpr double ForceRange = (ScreeningPoints - 2) / ScreeningPointsPerA * MetrePerA;
constexpr double StartOffset = -5e-10;  // m before the target atom
static_assert(-StartOffset > ForceRange);
// Step lengths: at most 0.001 A, and near the target atom a fixed fraction of the
// separation, so that the step resolves the distance of closest approach at any energy.
// Where the force drops to zero at the edge of its range, the step shrinks with the
// distance from that edge, so that crossing it costs no energy. Never below the floor,
// which bounds the number of steps. A step lasts the time to travel its length at the
// start speed, or at the relative speed of the atoms when that is higher (in a well).
constexpr double StepLength = 1e-13;
constexpr double SeparationFraction = 0.005;
constexpr double RangeEdgeFraction = 0.1;
constexpr double MinStepLength = 1e-18;
constexpr double Pi = 3.14159265358979323846;

Matrix Transpose(const Matrix& m) {
  Matrix t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = m.m[c][r];
  return t;
}

Vector Row0(const Matrix& m) { return {m.m[0][0], m.m[0][1], m.m[0][2]}; }

// Writes the text and then as many backspaces, so that the next text overwrites it.
void Overwritable(const char* text) { std::cerr << text << std::string(std::strlen(text), '\b'); }

// Header of both table forms: the size text and its NUL, '%' filler, a newline last.
void TableHeader(char header[200], int nE) {
  std::memset(header, '%', 200);
  std::snprintf(header, 200, "nE=%2d,nS=%2d,nV=%1d", nE, ImpactPoints, TableValues);
  header[199] = '\n';
}

}  // namespace

void TC::Init(double z1, double z2, double m1, double m2, int nE) {
  Z1 = z1;
  Z2 = z2;
  M1 = m1 * AtomicMassUnit;
  M2 = m2 * AtomicMassUnit;
  const int iz1 = int(z1), iz2 = int(z2);
  Screening.Init(iz1, iz2, PairPotentialCode(iz1, iz2));
  Assert(nE > 0);
  Table.reset(new (std::nothrow) float[std::size_t(nE) * RowValues]);
  if (!Table) {
    Fatal(ExitStatus::NoMemory,
          "\n# Error: TC::Init, Can not allocate " + std::to_string(nE * 840) + " bytes\n\n");
  }
  Rows = nE;
  std::fill(Table.get(), Table.get() + std::size_t(nE) * RowValues, 1.0f);
  Coulomb = 9e9 * z1 * z2 * ElementaryCharge * ElementaryCharge;
}

void TC::SetOrientation(double a, double b, double c, double d, double e, double f) {
  Orientation = Matrix{{{b * d * f - c * e, a * d, -b * d * e - c * f},
                        {-a * f, b, a * e},
                        {d * e + b * c * f, a * c, -b * c * e + d * f}}};
  OrientationT = Transpose(Orientation);
}

void TC::SetStart(double E, double x0, double y0, double z0) {
  R1 = OrientationT.Apply(Vector(x0, y0, z0));
  R2 = V2 = A1 = A2 = A1Prev = A2Prev = Vector(0.0, 0.0, 0.0);
  const double v = std::sqrt(2.0 * E / M1);
  Dt = StepLength / v;
  StartSpeed = v;
  SetStepTime(Dt);
  V1 = Vector(OrientationT.m[0][0], OrientationT.m[1][0], OrientationT.m[2][0]) * v;
  StartEnergy = E;
}

// Accelerations of both atoms at their current positions: the force -dV/dr along the
// line between them, from the tabulated screening (none beyond 4.99 A).
void TC::ComputeAccelerations() {
  const Vector D = R1 - R2;
  const double r = D.Length();
  const double s = r * 1e10 * ScreeningPointsPerA;
  double phi = 0.0, dphi = 0.0;
  if (s < ScreeningPoints - 2) {
    const int i = int(s);
    const double f = s - i;
    phi = Screening.Phi[i] + (Screening.Phi[i + 1] - Screening.Phi[i]) * f;
    dphi = Screening.DPhi[i] + (Screening.DPhi[i + 1] - Screening.DPhi[i]) * f;
  }
  const double F = Coulomb / r * (dphi * 1e10 - phi / r);  // dV/dr
  const Vector u = D * (1.0 / r);
  A1 = u * (-F / M1);
  A2 = u * (F / M2);
}

void TC::SetStep(double r) {
  double length = std::min(StepLength, RangeEdgeFraction * std::fabs(r - ForceRange));
  if (SeparationFraction * r < length) length = SeparationFraction * r;
  if (length < MinStepLength) length = MinStepLength;
  const Vector relative = V1 - V2;
  const double speed2 = relative.Dot(relative);
  const bool faster = speed2 > StartSpeed * StartSpeed;
  // Most steps are the longest one; they keep the halves computed for it.
  if (length == StepLength && !faster) {
    if (StepDt != Dt) SetStepTime(Dt);
    return;
  }
  SetStepTime(length / (faster ? std::sqrt(speed2) : StartSpeed));
}

void TC::SetStepTime(double dt) {
  StepDt = dt;
  HalfDt = 0.5 * dt;
  HalfDt2 = 0.5 * dt * dt;
}

// Velocity Verlet: positions advance with the current accelerations, the accelerations
// are renewed at the new positions, and the velocities advance with the mean of the two.
// The step ends once the separation grows and exceeds 10 A.
void TC::Integrate() {
  if (!Advance()) Fatal(ExitStatus::BadArgumentOrUnreadableFile, BrokenCollision());
}

bool TC::Advance() {
  ComputeAccelerations();
  double rprev = 1e-8;
  for (long step = 0;; ++step) {
    const double r = (R1 - R2).Length();
    if (r > rprev && r > StopSeparation) return true;
    rprev = r;
    if (step == MaxIntegrationSteps) return false;
    SetStep(r);
    R1 += V1 * StepDt + A1 * HalfDt2;
    R2 += V2 * StepDt + A2 * HalfDt2;
    A1Prev = A1;
    A2Prev = A2;
    ComputeAccelerations();
    V1 += (A1Prev + A1) * HalfDt;
    V2 += (A2Prev + A2) * HalfDt;
  }
}

std::string TC::BrokenCollision() const {
  std::ostringstream message;
  message.imbue(std::locale::classic());
  message << "# Error: TC::Integrate, the collision of Z1 = " << Z1 << " and Z2 = " << Z2
          << " at E = " << StartEnergy * JouleToEV << " eV, p = " << ImpactParameter / MetrePerA
          << " A does not end after " << MaxIntegrationSteps << " steps\n";
  return message.str();
}

CollisionOutcome TC::Asymptotes() const {
  CollisionOutcome out;
  const Vector W1 = Orientation.Apply(V1);
  const Vector W2 = Orientation.Apply(V2);
  const Vector Q = Orientation.Apply(R2);
  const double p = ImpactParameter;

  out.Q3 = 0.5 * M1 * V1.Dot(V1) * JouleToEV;
  out.Q4 = 0.5 * M2 * V2.Dot(V2) * JouleToEV;

  // Collision point: where the outgoing asymptote of the projectile meets the incoming
  // one. A projectile at rest has no direction; cosines are kept within [-1, 1] and the
  // squared distance from the axis not below 0 against rounding.
  const Vector incoming = Row0(Orientation);
  const double speed1 = V1.Length();
  const double c = speed1 > 0.0 ? std::clamp(V1.Dot(incoming) / speed1, -1.0, 1.0) : 1.0;
  const double dd = R1.Dot(incoming);
  const double b = std::sqrt(std::max(0.0, R1.Dot(R1) - dd * dd));
  const double t = std::tan(std::acos(c));
  out.Q0 = (std::fabs(t) > 1e-10 ? dd - (b - p) / t : 0.0) / MetrePerA;

  // Recoil start: where the target atom's outgoing asymptote crosses the incoming axis.
  double slope;
  if (std::fabs(W2.x) >= 1e-10)
    slope = W2.z / W2.x;
  else
    slope = W2.z > 0 ? 1e30 : -1e30;
  out.Q1 = (std::fabs(slope) > 1e-10 ? Q.x - Q.z / slope : Q.x) / MetrePerA;

  out.CosDeflection = W1.x / std::max(W1.Length(), 1e-5);
  out.Q2 = W2.x / std::max(W2.Length(), 1e-5);
  out.Q5 = out.Q6 = 0.0;
  return out;
}

bool TC::ComputePoint(double E, int j, float* point) {
  CheckImpactIndex(j);
  const double p = ImpactParameterGrid[j] * MetrePerA;
  ImpactParameter = p;
  SetStart(E, StartOffset, 0.0, p);
  if (!Advance()) return false;
  const CollisionOutcome o = Asymptotes();
  const double values[TableValues] = {o.Q0, o.Q1, o.Q2, o.Q3, o.Q4, o.Q5, o.Q6};
  for (int q = 0; q < TableValues; ++q) point[q] = float(values[q]);
  return true;
}

float* TC::RowValuesOf(int row) {
  Assert(row >= 0 && row < Rows);
  return Table.get() + std::size_t(row) * RowValues;
}

bool TC::ComputeRow(int i, double phi, float* row) {
  const double E = EnergyGrid[i] * ElementaryCharge;
  SetOrientation(0.0, 1.0, std::sin(phi), std::cos(phi), 0.0, 1.0);
  for (int j = 0; j < ImpactPoints; ++j)
    if (!ComputePoint(E, j, row + j * TableValues)) return false;
  return true;
}

void TC::Point(int i, int k1, int k2, int k3, int j, int print) {
  CheckEnergyIndex(i);
  const double theta = k2 * Pi, phi = 2.0 * k1 * Pi, psi = 2.0 * k3 * Pi;
  SetOrientation(std::sin(theta), std::cos(theta), std::sin(phi), std::cos(phi), std::sin(psi),
                 std::cos(psi));
  if (!ComputePoint(EnergyGrid[i] * ElementaryCharge, j,
                    RowValuesOf(i + k1 + k2 + k3) + j * TableValues))
    Fatal(ExitStatus::BadArgumentOrUnreadableFile, BrokenCollision());
  if (print) {
    const CollisionOutcome o = Asymptotes();
    std::cout << '\n'
              << o.Q0 << ' ' << o.Q1 << ' ' << o.CosDeflection << ' ' << o.Q2 << ' ' << o.Q3 << ' '
              << o.Q4 << ' ' << o.Q5 << ' ' << o.Q6 << "\n\n";
  }
}

void TC::Row(int i, int k, int rowA, int rowB) {
  CheckEnergyIndex(i);
  CheckAngleIndex(k);
  const std::time_t start = std::time(nullptr);
  if (!ComputeRow(i, 2.0 * k * Pi, RowValuesOf(rowA + rowB)))
    Fatal(ExitStatus::BadArgumentOrUnreadableFile, BrokenCollision());
  char text[64];
  std::snprintf(text, sizeof text, "(%3d:%3d) %lf seconds", i, k,
                std::difftime(std::time(nullptr), start));
  Overwritable(text);
}

void TC::ComputeIndex(int i) {
  const std::time_t start = std::time(nullptr);
  Row(i, 0, i, 0);
  ReportRow(i, std::difftime(std::time(nullptr), start));
}

void TC::ComputeTable() {
  // Each energy row is integrated by a copy of the pair's state of its own; every point
  // starts afresh, so the rows are those of ComputeIndex bit for bit.
  std::atomic<bool> broken{false};
  std::mutex reporting;
  std::string failure;
  ParallelFor(Rows, MachineThreads(), [&](int i) {
    if (broken) return;
    CheckEnergyIndex(i);
    auto worker = std::make_unique<TC>();
    worker->TakePairOf(*this);
    const std::time_t start = std::time(nullptr);
    const bool computed = worker->ComputeRow(i, 0.0, RowValuesOf(i));
    const std::lock_guard<std::mutex> lock(reporting);
    if (!computed) {
      if (!broken) failure = worker->BrokenCollision();
      broken = true;
    } else {
      ReportRow(i, std::difftime(std::time(nullptr), start));
    }
  });
  if (broken) Fatal(ExitStatus::BadArgumentOrUnreadableFile, failure);
}

void TC::TakePairOf(const TC& other) {
  Z1 = other.Z1;
  Z2 = other.Z2;
  M1 = other.M1;
  M2 = other.M2;
  Coulomb = other.Coulomb;
  Screening = other.Screening;
}

void TC::ReportRow(int i, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "# Index %3d/%3d calculated in %.2lf seconds", i,
                EnergyPoints - 1, seconds);
  Overwritable(text);
}

CollisionOutcome TC::Collide(double E, double p, double theta, double phi, double psi) {
  SetOrientation(std::sin(theta), std::cos(theta), std::sin(phi), std::cos(phi), std::sin(psi),
                 std::cos(psi));
  ImpactParameter = p * MetrePerA;
  SetStart(E * ElementaryCharge, StartOffset, 0.0, ImpactParameter);
  Integrate();
  return Asymptotes();
}

void TC::SAVE_ASCII(const std::string& path, int nE) {
  Assert(nE >= 0 && nE <= Rows);
  std::ostringstream values;
  values.imbue(std::locale::classic());
  values << std::fixed << std::setprecision(6);
  for (int i = 0; i < nE * ImpactPoints; ++i) {
    const float* v = Table.get() + std::size_t(i) * TableValues;
    for (int q = 0; q < TableValues; ++q)
      values << std::setw(15) << double(v[q]) << (q + 1 < TableValues ? ' ' : '\n');
  }
  const std::string text = values.str();
  char header[200];
  TableHeader(header, nE);
  StampPairTable(header, int(std::strlen(header)) + 1, ChecksumOfTableText(text));
  WriteTableCache(path, [&header, &text](std::ostream& out) {
    out.write(header, sizeof header);
    out << text;
    return bool(out);
  });
}

void TC::SAVE_BINARY(const std::string& path, int nE) {
  Assert(nE >= 0 && nE <= Rows);
  WriteTableCache(path, [this, nE](std::ostream& out) {
    char header[200];
    TableHeader(header, nE);
    out.write(header, sizeof header);
    out.write(reinterpret_cast<const char*>(Table.get()),
              std::streamsize(sizeof(float)) * nE * RowValues);
    return bool(out);
  });
}
