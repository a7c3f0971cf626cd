// The built lattice of one target layer: a block of unit cells filled with the sites
// that the layer's basis sites generate, converted to Cartesian Angstrom, with the
// cell's volume, mean atomic radius and atomic density, its electron-density table and
// up to 30 neighbour shells, one per basis site. After a layer is built the site list
// holds copies of shell 0, the working sites that the partner search rotates and
// searches; an amorphous layer makes them copies of the shell of the site an ion meets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/layer.h"
#include "core/atom.h"
#include "core/list.h"
#include "core/vector.h"
#include "target/edt1d.h"
#include "target/edt3d.h"

class Ranmar;
class Target;

// The centring of the lattice a basis site generates (XtalSite::Type).
enum LatticeType {
  PRIMITIVE = 1,
  BODY_CENTERED = 2,
  A_END_CENTERED = 3,
  B_END_CENTERED = 4,
  C_END_CENTERED = 5,
  FACE_CENTERED = 6,
};

// Neighbour shells of a crystal, one per basis site.
constexpr int MaxShells = 30;

// The cell vectors A, B, C (A) of a lattice and its volume (A^3).
struct CellGeometry {
  Vector A, B, C;
  double Volume;
};

// Two working sites of a crystal side by side, as the vectors of the partner search hold
// them: the position and species of each, and its node in the site list for the rest.
// An odd last site is paired with an empty slot (position 0, no species, no node), and
// an odd number of pairs with an empty pair, so that the search takes four at a time.
struct alignas(16) SitePair {
  double X[2], Y[2], Z[2];
  double ShellX[2], ShellY[2], ShellZ[2];  // the position of the site in its shell
  int SpeciesALimit[2];        // a species draw (a 24-bit integer) below it gives SpeciesA
  std::uint8_t Species[2][2];  // SpeciesA of each, then SpeciesB of each
  List<LatticeSite>::Node* Node[2];

  Vector ShellPosition(int lane) const { return {ShellX[lane], ShellY[lane], ShellZ[lane]}; }

  Vector Position(int lane) const { return {X[lane], Y[lane], Z[lane]}; }
  void SetPosition(int lane, const Vector& p) { X[lane] = p.x, Y[lane] = p.y, Z[lane] = p.z; }
};

// How the working sites lie against the layer's electron-density table, whose frame is
// that of the lattice as built, so that the density a particle meets follows the atoms
// around it: a grain or a turn of amorphous material turns the sites about the working
// shell's centre, and the table is read where the particle lies relative to the unturned
// sites.
struct DensityFrame {
  bool Turned = false;  // the working sites are turned
  Matrix Turn{};        // their turn: a site at Turn x its shell position
  Vector Centre{0.0, 0.0, 0.0};  // the working shell's basis site in the table's frame
  // The turn of amorphous material's cell or of a grain: positions fold into the turned
  // cell (a fold by the unturned periods would move the particle to an unrelated place
  // of the turned lattice).
  bool FoldsTurned = false;
  // The start and direction in the table's frame of a segment from the particle along
  // u: unturned, its absolute position from the centre's shell (its cell coordinates
  // are those folded into the cell); turned, its cell coordinates and u turned back.
  EDT::CellPath Path(const Particle& particle, const Vector& u) const;
};

class Crystal {
 public:
  // The whole block while a layer is built, the working sites (copies of shell 0) after.
  List<LatticeSite> Sites;
  int Extent[3] = {0, 0, 0};            // half extent n of the block of cells per axis
  int Counter = -1;                     // basis-site / shell counter while building; -1 when idle
  Vector Lattice{5.431, 5.431, 5.431};  // a, b, c (A)
  double BlockHalfSize = 0.5;           // size parameter of the block of cells
  double InteractionRadius = 2.7155;    // search radius (A)
  double GhiLimit = 0.1;                // least distance ahead at which a site counts (A)
  double SimultaneousDistance = 0.5;    // depth of the simultaneous-collision window (A)
  double Radius2 = 0.0;                 // InteractionRadius squared
  double Radius2Search = 0.0;           // InteractionRadius squared: candidate limit
  double CellVolume = 0.0;              // A^3
  double MeanRadius2 = 0.0;             // mean atomic radius squared (A^2)
  double Density = 0.0;                 // at/cm^3
  CellGeometry Cell{};                  // the cell vectors, set by ToCartesian
  LatticeSite ScratchSite;              // nearest candidate or miss of the last search
  // The grain of a polycrystalline layer: the orientation of the working sites that
  // Restore returns to after a one-step turn; without one they return to shell 0.
  bool HasGrain = false;
  Matrix Grain{};
  EDT Density3D;  // the layer's electron-density table
  // Neighbour shells, one per basis site: the sites within the shell radius of the basis
  // site, relative to it and nearest first (the basis site itself at the origin).
  List<LatticeSite> Shells[MaxShells];
  Vector ShellCentres[MaxShells];  // the basis site of each shell, Cartesian A
  int WorkingShell = 0;  // the shell the working sites are copies of
  DensityFrame Frame;    // the working sites against Density3D

  // The default crystal: 0.5, 2.7155, NullVector (5.431 each), 0.1, 0.5.
  Crystal();
  // A lattice equal to NullVector means 5.431 for a, b and c.
  Crystal(double BlockHalfSize, double InteractionRadius, Vector lattice, double GhiLimit,
          double SimultaneousDistance);
  // Copies share the list nodes and the density grid; the destructor frees no node.
  Crystal(const Crystal&) = default;
  Crystal& operator=(const Crystal&) = default;

  // Raises BlockHalfSize where the block would leave out sites of a shell: every
  // lattice site within the shell radius of a basis site must be in the block.
  // Must run before the first MakeIt1; checks the lattice of the layer first.
  void CoverShellSphere(const Layer& layer);
  // Appends the sites of one basis site (position in cell fractions); returns the site
  // count.
  int MakeIt1(double x, double y, double z, int type, int species, int secondSpecies,
              double fraction);
  // Computes the cell volume, mean radius and density and converts every site from
  // cell fractions to Cartesian A; returns the site count.
  int ToCartesian(double a, double b, double c, double alpha, double beta, double gamma);
  // Builds the next neighbour shell around the basis site at (x, y, z) (cell fractions):
  // centred on its Cartesian position, whatever the angles of the cell.
  void MakeNeighbors(double x, double y, double z);
  // Stores the parameters again and refills the site list with copies of shell 0.
  int Reset(double BlockHalfSize, double InteractionRadius, Vector lattice, double GhiLimit,
            double SimultaneousDistance);
  // Writes the XMol picture of the site list; returns the number of sites written.
  int ShowToXMol(const std::string& fileName);
  // Fills Density3D by superposing the radial densities of the atoms of the site list
  // and saves it as EDTDIR + name + ".lit".
  void MakeIADS(const std::string& name, const EDT1D* radial);

  // Makes this crystal the working copy of a built one: every field copied, the shells
  // and the density grid shared (they are only read), the site list in fresh nodes of
  // its own, so rotating it never changes the built crystal. Releases the sites it
  // owned before; use it only on a crystal whose site list is its own (a default
  // crystal or an earlier working copy).
  void MakeWorkingCopy(const Crystal& built);
  // Releases the nodes of the working sites, those of every shell (see UseShell).
  void ReleaseWorkingSites();

  // The partner search and the rotation of the working sites, defined with the ion
  // transport (src/transport/crystal.cpp). Rotate turns the working shell (shell 0 but
  // in an amorphous layer) by M into the working sites; Restore turns them back to the
  // grain, or to the shell itself. The search reads the working sites from an array of
  // its own that Reset, MakeWorkingCopy, UseShell, Rotate and Restore keep equal to the
  // site list: a list filled or moved any other way is not seen, and one of another
  // length or with other end nodes ends the search.
  int Rotate(const Matrix& M);
  int Restore();
  // Makes the working sites those of the shell of a basis site. Every shell keeps its
  // working sites while another is in use, so that a change of shell copies nothing:
  // they are made from the shell at its first use in this working copy, and keep the
  // positions of their last turn until the next Rotate.
  void UseShell(int basis);
  // Whether turning the working shell by M about its centre, put at the absolute point
  // centre, would put one of its other sites ahead of start along the unit dir, farther
  // than from and not farther than to, within the search radius of that path.
  bool TurnPutsSiteIn(const Matrix& M, const Vector& centre, const Vector& start, const Vector& dir,
                      double from, double to) const;
  // Whether that turn would put one of the other sites nearer to the absolute point atom
  // than the centre's nearest neighbour lies to the centre.
  bool TurnCrowdsAtom(const Matrix& M, const Vector& centre, const Vector& atom) const;
  // The working site nearest to p, as Sites.GetMin(SiteDistance, p) finds it (the
  // distances compared in single precision, the first of equal ones), read from the
  // array of the search.
  LatticeSite NearestWorkingSite(const Vector& p) const;
  int FindTargets(Target& target, Particle& particle, double& minImpact2, Ranmar& rng, double front,
                  double back);

 private:
  std::vector<SitePair> Pairs;  // the working sites in list order, two by two, then empty
  // The working sites of a shell while another is the working shell (none yet: no
  // nodes), and their pairs.
  struct ParkedShell {
    List<LatticeSite> Sites;
    std::vector<SitePair> Pairs;
  };
  std::array<ParkedShell, MaxShells> Parked;

  void SetParameters(double BlockHalfSize, double InteractionRadius, Vector lattice,
                     double GhiLimit, double SimultaneousDistance);
  // Fills the pairs from the site list as it is.
  void TakeWorkingSites();
  // Gives every working site the image of its shell position under the turn (none:
  // the position itself), in its node and in its pair.
  int PlaceWorkingSites(const Matrix* turn);
};

// The key of List::Sort and List::GetMin on site lists: |site position - reference|.
double SiteDistance(const LatticeSite* site, const Vector* reference);

// The cell vectors of a lattice (a, b, c in A; alpha, beta, gamma in degrees). Ends the
// process (504) unless the parameters are positive, the angles lie strictly between 0
// and 180 and the cell has a positive volume.
CellGeometry CellVectors(double a, double b, double c, double alpha, double beta, double gamma);

// Greatest common divisor as the density-table names use it; Gcd(a, 0) = a.
int Gcd(int a, int b);
