// The three-dimensional valence-electron density of a crystal cell: a periodic grid of
// Nx x Ny x Nz values over the box [-L/2, L/2) of each axis, its trilinear lookup, and
// its two file forms: the unformatted ".lit" (a 301-byte text header, then the values
// as little-endian doubles) and the text form.
#pragma once

#include <memory>
#include <string>

#include "core/vector.h"

// Largest number of grid points a table may have (a 322^3 grid; the superposition
// writes 112^3).
constexpr long MaxTablePoints = 1L << 25;

// Why the geometry cannot be a table (lengths finite and > 0, at least 2 points per
// axis, at most MaxTablePoints in all), or nullptr when it can.
const char* TableGeometryFault(double Lx, double Ly, double Lz, long Nx, long Ny, long Nz);

// The source of a table that came from the text form, whose origin is not known.
inline const std::string TextFormSource = "from=text";

struct EDT {
  double Lx = 0.0, Ly = 0.0, Lz = 0.0;  // box edges, A
  int Nx = 0, Ny = 0, Nz = 0;           // grid points per axis
  // Electrons per A^3, point (i, j, k) at i * StrideI + j * StrideJ + k. Copies of the
  // record share the grid; it lives as long as one of them holds it.
  std::shared_ptr<double[]> Data;
  int Bytes = 0;  // 8 x Nx x Ny x Nz
  // What the table was built from, the key of its cache, as words "name=value" that the
  // ".lit" header records after the checksum (target/density_source.h); TextFormSource
  // for a table read from the text form, empty when a header records nothing.
  std::string Source;
  int StrideI = 0;
  int StrideJ = 0;

  // What the lookup needs of one axis, worked out once by Allocate.
  struct Axis {
    double L = 0.0;
    double InverseL = 0.0;  // 1 / L
    double HalfL = 0.0;     // 0.5 x L
    double N = 0.0;
    double HalfN = 0.0;  // the integer half of N
    int Last = 0;        // N - 1
  };
  Axis Axes[3];

  // Sets the geometry and gives the record a new grid (contents unspecified).
  void Allocate(double Lx, double Ly, double Lz, int Nx, int Ny, int Nz);
  void Set(int i, int j, int k, double value);
  // The density at (x, y, z) in the cell frame: periodic, trilinear, corners not above
  // 1e-10 replaced by the largest corner; never below 1e-10. The corners are read in
  // single precision from the lookup's copy, the interpolation done in double.
  double Value(double x, double y, double z) const;
  // The lookup's copy of the grid in single precision, a size that the caches hold a
  // larger share of than the grid in double precision. Made from the grid at the first
  // Locate() and shared by the copies of the record; Set() and CutPlane() drop it.
  struct SingleGrid;
  std::shared_ptr<SingleGrid> Single;
  // The grid cells of up to Most points: the lower corner (i, j, k) of each in the copy
  // and its weight along each axis, an array each, so that four points are stored at a
  // time. The eight corners cABG of a cell, the values at (i + A, j + B, k + G), are
  // taken in the order 4A + 2B + G.
  struct Cells {
    static constexpr int Most = 32;
    alignas(32) const float* Lower[Most];
    alignas(32) double Wx[Most];
    alignas(32) double Wy[Most];
    alignas(32) double Wz[Most];
  };
  // The cells of n points (at most Cells::Most), into cells, and up to a whole four the
  // cell of the last point again; their corners start coming from memory, so that
  // Interpolate() finds them in the cache when the caller has done other work between.
  void Locate(const Vector* points, int n, Cells& cells) const;
  // Value() of each of the first n located cells, into out.
  void Interpolate(const Cells& cells, int n, double* out) const;
  // Every grid point r with n . (r - p) > 0 gets the value 1e-30.
  void CutPlane(double px, double py, double pz, double nx, double ny, double nz);
  // A segment from x0 along the unit direction u over L (A) in the 8 steps of the
  // electronic loss: the point of each step and the cell it falls in, whose corners
  // start coming from memory (none when L is not above 0). Step k is taken at
  // ((k + 1/2) / 8 - 1/60) L, the midpoints of the steps moved back by half of a 30th:
  // so the 8 points give, to within a few tenths of a percent on a segment and a few
  // hundredths of a percent over many, the sum over 30 steps taken where each begins.
  struct Segment {
    static constexpr int Steps = 8;
    // Where the first point lies, as a share of L.
    static constexpr double FirstPoint = 0.5 / Steps - 0.5 / 30;
    double L;
    Vector Step;  // u L / 8
    Vector X[Steps];
    Cells Located;
  };
  // Where a segment lies in the frame of the table, when that is not the frame of its
  // neighbour term (a turned working crystal): its start and unit direction there.
  struct CellPath {
    Vector X0;
    Vector U;
  };
  // X holds the steps from x0 along u (the neighbour term's frame); their cells are
  // those of the same steps along the cell path.
  Segment BeginSegment(const Vector& x0, const Vector& u, double L, const CellPath& cell) const;
  Segment BeginSegment(const Vector& x0, const Vector& u, double L) const {
    return BeginSegment(x0, u, L, CellPath{x0, u});
  }
  // The electronic energy (eV) that the ion Z1, M1 (amu) loses along the segment, its
  // energy going from E0 to E1 (eV); Zsel not 0 adds the neighbour term of that atomic
  // number. Both defined in physics/energy_loss.cpp.
  double EnergyLoss(double Z1, double M1, const Segment& segment, double E0, double E1,
                    int Zsel) const;
  double EnergyLoss(double Z1, double M1, const Vector& x0, const Vector& u, double E0, double E1,
                    double L, int Zsel) const {
    return EnergyLoss(Z1, M1, BeginSegment(x0, u, L), E0, E1, Zsel);
  }
  double EnergyLoss(double Z1, double M1, const Vector& x0, const Vector& u, double E0, double E1,
                    double L, int Zsel, const CellPath& cell) const {
    return EnergyLoss(Z1, M1, BeginSegment(x0, u, L, cell), E0, E1, Zsel);
  }

  // Writes name + ".lit" (name holds its directory) with the checksum of the values in
  // its header; status 301, naming the path and the reason, when it cannot.
  void SaveBinTable3D(const std::string& name) const;
  // Writes the text form to the file name as given; status 301 when it cannot.
  void SaveASCIITable3D(const std::string& name) const;
  // Reads EDTDIR + name + ".lit", else the text form EDTDIR + name (saved as ".lit"
  // when save is not 0). Returns 0 when a table was read, 1 when there is none. A ".lit"
  // whose header, size, checksum or values (finite densities) do not hold counts as
  // none, with a warning; a bad text table ends the process (300). With report false
  // the warning and the missing-file message are left out (a second look at the file).
  int ReadTable3D(const std::string& name, int save, bool report = true);
};
