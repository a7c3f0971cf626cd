/*
 * Builds one layer's lattice in a fixed order. CoverShellSphere first widens the block so that
 * every neighbour shell fits inside it. MakeIt1 then appends the block's sites for each basis
 * site, in cell fractions with z negated. ToCartesian converts them through CellVectors and
 * derives the volume, mean radius and density. MakeNeighbors then cuts one sorted shell per basis
 * site out of the block, and Reset replaces the block with copies of shell 0. Counter numbers
 * basis sites and shells and is -1 between the phases. MakeWorkingCopy gives a copy its own site
 * nodes while it shares the built shells.
 */
#include "target/crystal.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "config/atom.h"
#include "core/fatal.h"
#include "core/files.h"

namespace {
// The extra sites that each lattice type adds to a cell, in cell fractions.
struct Centring {
  int Count;
  Vector Offset[3];
};
// The array is indexed by LatticeType. Entry 0 has no centring and is what CoverShellSphere uses
// for a type outside 1..6.
const Centring Centrings[FACE_CENTERED + 1] = {
    {0, {}},
    {0, {}},                                                   // PRIMITIVE
    {1, {{0.5, 0.5, 0.5}}},                                    // BODY_CENTERED
    {1, {{0.5, 0.5, 0.0}}},                                    // A_END_CENTERED
    {1, {{0.0, 0.5, 0.5}}},                                    // B_END_CENTERED
    {1, {{0.5, 0.0, 0.5}}},                                    // C_END_CENTERED
    {3, {{0.5, 0.5, 0.0}, {0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}}},  // FACE_CENTERED
};

// The half extent n of the block for a size parameter (3 for 1.5, 2 for 0.5), and
// back: the size parameter whose half extent is n.
int HalfExtent(double blockHalfSize) {
  // The block spans 2n cells per axis. For example, 1.5 gives trunc(6)/2 = 3 and 0.5 gives
  // trunc(4)/2 = 2; SizeForExtent(3) = 1.5 maps back to 3.
  return static_cast<int>(std::trunc((0.5 + blockHalfSize) * 2 + 2)) / 2;
}
double SizeForExtent(int n) { return n - 1.5; }

// At most this many sites are built in one block (the silicon block holds 1728).
constexpr double MaxBlockSites = 4e6;

// This clears rounding residue such as cos(90 degrees), so the zero components of a right-angled
// cell stay exactly zero.
double Zeroed(double component) {
  return std::fabs(component) < GeometryTolerance ? 0.0 : component;
}

// The Cartesian position (A) of a point given in cell fractions, with the components
// below the geometry tolerance set to zero.
Vector Cartesian(const CellGeometry& g, const Vector& f) {
  const Vector p = g.A * f.x + g.B * f.y + g.C * f.z;
  return Vector(Zeroed(p.x), Zeroed(p.y), Zeroed(p.z));
}

Vector Cross(const Vector& u, const Vector& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

[[noreturn]] void BadLattice(const std::string& what, double p, double q, double r) {
  std::ostringstream message;
  message << "# Error: Crystal lattice, " << what << ": " << p << ", " << q << ", " << r << "\n";
  Fatal(ExitStatus::InconsistentInput, message.str());
}
}  // namespace

// A lies along x and B lies in the xy plane at gamma. C has x component c cos(beta) and y
// component c w, and its z component takes what is left of its unit length, sqrt(height). Example:
// a cubic cell of 5.431 gives axis-aligned vectors and a volume of about 160.19 A^3.
CellGeometry CellVectors(double a, double b, double c, double alpha, double beta, double gamma) {
  // The negated form also rejects NaN and infinite values.
  for (double edge : {a, b, c})
    if (!(std::isfinite(edge) && edge > 0.0))
      BadLattice("the lattice parameters must be positive (a>0 && b>0 && c>0)", a, b, c);
  for (double angle : {alpha, beta, gamma})
    if (!(angle > 0.0 && angle < 180.0))
      BadLattice("the angles must lie strictly between 0 and 180 degrees", alpha, beta, gamma);
  const double d = 0.017453292519943295;
  const double ca = std::cos(alpha * d), cb = std::cos(beta * d), cg = std::cos(gamma * d);
  const double sg = std::sin(gamma * d);
  const double w = (ca - cb * cg) / sg;
  const double height = 1 - cb * cb - w * w;
  const double volumeFactor = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
  // Angles that close the cell flat leave a rounding residue: count it as no volume.
  const double flat = GeometryTolerance * GeometryTolerance;
  if (!(height > flat && volumeFactor > flat))
    BadLattice("the angles give the cell no positive volume", alpha, beta, gamma);
  CellGeometry g;
  g.A = Vector(Zeroed(a), 0.0, 0.0);
  g.B = Vector(Zeroed(b * cg), Zeroed(b * sg), 0.0);
  g.C = Vector(Zeroed(c * cb), Zeroed(c * w), Zeroed(c * std::sqrt(height)));
  g.Volume = a * b * c * std::sqrt(volumeFactor);
  if (!std::isfinite(g.Volume)) BadLattice("the cell volume is not finite", a, b, c);
  return g;
}

Crystal::Crystal() : Crystal(0.5, 2.7155, NullVector, 0.1, 0.5) {}

Crystal::Crystal(double BlockHalfSizeC, double InteractionRadiusC, Vector lattice, double GhiLimitC,
                 double SimultaneousDistanceC) {
  ScratchSite = LatticeSite(0, 0, 0.0, 0.0, 0.0, 0, 1.0);
  SetParameters(BlockHalfSizeC, InteractionRadiusC, lattice, GhiLimitC, SimultaneousDistanceC);
}

void Crystal::SetParameters(double BlockHalfSizeC, double InteractionRadiusC, Vector lattice,
                            double GhiLimitC, double SimultaneousDistanceC) {
  Lattice = lattice == NullVector ? Vector(5.431, 5.431, 5.431) : lattice;
  BlockHalfSize = BlockHalfSizeC;
  InteractionRadius = InteractionRadiusC;
  GhiLimit = GhiLimitC;
  SimultaneousDistance = SimultaneousDistanceC;
  Radius2 = Radius2Search = InteractionRadius * InteractionRadius;
}

void Crystal::CoverShellSphere(const Layer& layer) {
  const Vector& edges = layer.LatticeParameter;
  const Vector& angles = layer.Angles;
  const CellGeometry g = CellVectors(edges.x, edges.y, edges.z, angles.x, angles.y, angles.z);
  const List<XtalSite>::Node* first = layer.Sites.Begin;
  Assert(first != 0L);
  // The radius is half the body diagonal of the largest cubic edge plus the search radius, which
  // is the MakeNeighbors radius with the tolerance added. The block therefore holds every site a
  // shell can take.
  const double radius = std::max({Lattice.x, Lattice.y, Lattice.z}) * 0.8660254037844386 +
                        InteractionRadius + GeometryTolerance;
  // The half width of a sphere along axis i, in cell fractions, is r |b_i| / |V|, with b_i the
  // cross product of the other two vectors. For a cubic cell of 5.431 A and radius about 7.42 A,
  // that is about 1.37 cells.
  const Vector reciprocal[3] = {Cross(g.B, g.C), Cross(g.C, g.A), Cross(g.A, g.B)};
  const double volume = g.A.Dot(reciprocal[0]);
  double half[3];  // the half width of a shell's sphere along each axis, in cell fractions
  for (int axis = 0; axis < 3; ++axis)
    half[axis] = radius * reciprocal[axis].Length() / std::fabs(volume);
  // Every shell's sphere in the block's cell fractions (z negated like the sites): its
  // centre, a basis site, and its half widths. A sublattice at b + i (i = -n .. n-1)
  // holds every point of [lo, hi] when n >= floor(b - lo) and n >= floor(hi - b) + 1;
  // along z the sites lie at b - k.
  double needed = HalfExtent(BlockHalfSize);
  double sitesPerCell = 0;
  for (const List<XtalSite>::Node* centreNode = first; centreNode; centreNode = centreNode->Next) {
    const Vector& c = centreNode->Data.Pos;
    const double centre[3] = {c.x, c.y, -c.z};
    double lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] = centre[axis] - half[axis];
      hi[axis] = centre[axis] + half[axis];
    }
    // This is reset for each centre, so it ends as the site count of one cell rather than a sum
    // over the centres.
    sitesPerCell = 0;
    for (const List<XtalSite>::Node* node = first; node; node = node->Next) {
      const XtalSite& site = node->Data;
      // This is the same fold as in MakeIt1, so the sublattice origins tested here are those that
      // will be built.
      const Vector folded(site.Pos.x - std::trunc(2 * site.Pos.x),
                          site.Pos.y - std::trunc(2 * site.Pos.y),
                          site.Pos.z - std::trunc(2 * site.Pos.z));
      const bool known = site.Type >= PRIMITIVE && site.Type <= FACE_CENTERED;
      const Centring& centring = Centrings[known ? site.Type : 0];  // MakeIt1 refuses the rest
      sitesPerCell += 1 + centring.Count;
      // The value o = -1 stands for the basis site itself, with no centring offset.
      for (int o = -1; o < centring.Count; ++o) {
        const Vector offset = o < 0 ? NullVector : centring.Offset[o];
        const double b[3] = {folded.x + offset.x, folded.y + offset.y, -(folded.z + offset.z)};
        for (int axis = 0; axis < 2; ++axis)
          needed = std::max(
              {needed, std::floor(b[axis] - lo[axis]), std::floor(hi[axis] - b[axis]) + 1});
        needed = std::max({needed, std::floor(hi[2] - b[2]), std::floor(b[2] - lo[2]) + 1});
      }
    }
  }
  // The block holds (2n)^3 cells. For example, n = 3 with 8 sites per cell gives 216 x 8 = 1728
  // sites.
  const double sites = 8 * needed * needed * needed * sitesPerCell;
  // The negated test also catches a NaN count.
  if (!(sites <= MaxBlockSites)) {
    std::ostringstream message;
    message << "# Error: Crystal::CoverShellSphere, the neighbour shell of radius " << radius
            << " A needs " << sites << " sites (" << 2 * needed << " cells per axis), more than "
            << MaxBlockSites << ": check the lattice parameters and the basis positions\n";
    Fatal(ExitStatus::InconsistentInput, message.str());
  }
  // The needed extent is written back as a size parameter that HalfExtent maps to the same n,
  // which MakeIt1 then reads.
  if (needed > HalfExtent(BlockHalfSize)) BlockHalfSize = SizeForExtent(static_cast<int>(needed));
}

int Crystal::MakeIt1(double x, double y, double z, int Type, int species, int secondSpecies,
                     double fraction) {
  if (!(Type >= PRIMITIVE && Type <= FACE_CENTERED))
    Fatal(ExitStatus::InconsistentInput, "# Error: Crystal::MakeIt1, lattice type " +
                                             std::to_string(Type) + " is not within 1..6\n");
  Counter += 1;
  if (Counter > MaxShells)
    Fatal(ExitStatus::TooManyBasisSites,
          "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached " +
              std::to_string(Counter) + " " + std::to_string(MaxShells) + "\n");
  // Extent is taken from BlockHalfSize at each call, so CoverShellSphere must already have raised
  // it.
  const int n = HalfExtent(BlockHalfSize);
  Extent[0] = Extent[1] = Extent[2] = n;
  // Fold into the cell around the origin: a fraction in [0, 1) lands in [-0.5, 0.5).
  x -= std::trunc(2 * x);
  y -= std::trunc(2 * y);
  z -= std::trunc(2 * z);
  const Centring& centring = Centrings[Type];
  // Each of the (2n)^3 cells gets the basis site plus its centring sites, all tagged with this
  // basis site's Counter.
  for (int k = -n; k < n; ++k)
    for (int j = -n; j < n; ++j)
      for (int i = -n; i < n; ++i) {
        Sites.Add(LatticeSite(species, Counter, x + i, y + j, -(z + k), secondSpecies, fraction));
        for (int o = 0; o < centring.Count; ++o) {
          const Vector& offset = centring.Offset[o];
          Sites.Add(LatticeSite(species, Counter, x + i + offset.x, y + j + offset.y,
                                -(z + k + offset.z), secondSpecies, fraction));
        }
      }
  return Sites.Count;
}

int Crystal::ToCartesian(double a, double b, double c, double Alpha, double Beta, double Gamma) {
  const CellGeometry g = CellVectors(a, b, c, Alpha, Beta, Gamma);
  List<LatticeSite>::Node* node = Sites.GetFirst();  // the site list must not be empty
  CellVolume = g.Volume;
  // This assumes every basis site filled the same (2n)^3 block, so that the total divides into
  // sites per cell.
  const int perCell = Sites.Count / (8 * Extent[0] * Extent[1] * Extent[2]);
  const double pi = 3.141592653589793;
  // The mean radius is the radius of a sphere holding one atom's share of the cell, cube root of
  // 3V / (4 pi perCell). Silicon, with V about 160.19 and 8 sites, gives about 1.685 A. The
  // density is then about 4.99e22 at/cm^3, since 1 cm^3 is 1e24 A^3.
  const double r = std::exp(std::log(0.75 * CellVolume / (pi * perCell)) / 3);
  MeanRadius2 = r * r;
  Density = (perCell / CellVolume) * 1e24;
  for (; node; node = node->Next) node->Data.Pos = Cartesian(g, node->Data.Pos);
  Cell = g;
  // Setting Counter back to -1 makes MakeNeighbors number the shells from 0.
  Counter = -1;
  return Sites.Count;
}

void Crystal::MakeNeighbors(double x, double y, double z) {
  Counter += 1;
  if (Counter >= MaxShells)
    Fatal(ExitStatus::TooManyBasisSites,
          "# Error: Crystal::MakeNeighbors, Maximum number of lattice sites reached\n");
  // The z component is negated to match the negated z of the block's sites.
  const Vector centre = Cartesian(Cell, Vector(x, y, -z));
  const double radius =
      std::max({Lattice.x, Lattice.y, Lattice.z}) * 0.8660254037844386 + InteractionRadius;
  List<LatticeSite>& shell = Shells[Counter];
  ShellCentres[Counter] = centre;
  for (const List<LatticeSite>::Node* node = Sites.Begin; node; node = node->Next) {
    const Vector relative = node->Data.Pos - centre;
    if (relative.Length() < radius) {
      LatticeSite site = node->Data;
      site.Pos = relative;
      shell.Add(site);
    }
  }
  // The shell is sorted by distance from its centre, so the basis site, at the origin, comes
  // first.
  shell.Sort(SiteDistance, NullVector, 1);
}

int Crystal::Reset(double BlockHalfSizeC, double InteractionRadiusC, Vector lattice,
                   double GhiLimitC, double SimultaneousDistanceC) {
  SetParameters(BlockHalfSizeC, InteractionRadiusC, lattice, GhiLimitC, SimultaneousDistanceC);
  Counter = -1;  // the shells are built: the crystal is idle
  WorkingShell = 0;
  // The frame goes back to unturned, centred on shell 0, which matches the working sites that are
  // about to be refilled.
  Frame = DensityFrame{false, Matrix{}, ShellCentres[0]};
  Sites.DeleteAll();
  for (const List<LatticeSite>::Node* node = Shells[0].GetFirst(); node; node = node->Next)
    Sites.Add(node->Data);
  TakeWorkingSites();
  return 1;
}

int Crystal::ShowToXMol(const std::string& fileName) {
  const bool written = WriteFileAtomically(fileName, [&](std::ostream& out) {
    // The classic locale makes the numbers use a decimal point whatever the global locale is.
    out.imbue(std::locale::classic());
    out << Sites.Count << "\n\n";
    for (const List<LatticeSite>::Node* node = Sites.Begin; node; node = node->Next) {
      out << SpeciesNumber(node->Data.Species).Symbol();
      PrintSite(node->Data, out);
    }
    return bool(out);
  });
  if (!written)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: Crystal::ShowToXMol, Can not open the file " + fileName + "\n");
  return Sites.Count;
}

void Crystal::MakeWorkingCopy(const Crystal& built) {
  Assert(this != &built);
  ReleaseWorkingSites();
  *this = built;
  // Only the list head is dropped here, because the copied nodes belong to built. Without this
  // line, Add would append to built's list.
  Sites = List<LatticeSite>();
  for (const List<LatticeSite>::Node* node = built.Sites.Begin; node; node = node->Next)
    Sites.Add(node->Data);
  // The pairs copied from built point at built's nodes, so they are refilled from the fresh list.
  TakeWorkingSites();
}

void Crystal::ReleaseWorkingSites() {
  Sites.DeleteAll();
  for (ParkedShell& parked : Parked) parked.Sites.DeleteAll();
}

double SiteDistance(const LatticeSite* site, const Vector* reference) {
  return (site->Pos - *reference).Length();
}

int Gcd(int a, int b) {
  if (b == 0) return a;
  int result = 1;
  // The first n, counting down, that divides both numbers is their greatest common divisor; after
  // the division the two are coprime, so no later n adds to the result. Example: Gcd(12, 18) finds
  // 6, leaves 2 and 3, and returns 6.
  for (int n = std::max(a, b); n >= 2; --n)
    if (a % n == 0 && b % n == 0) {
      result *= n;
      a /= n;
      b /= n;
    }
  return result;
}
