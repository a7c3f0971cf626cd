/*
 * Names particle states, builds particles, and compares, projects and prints lattice sites and
 * particles. The printers write to a caller's stream, and PrintSite expresses a position in the
 * frame given by the rows of SurfaceMatrix.
 */
#include "core/atom.h"

#include <iomanip>
#include <ostream>

#include "core/fatal.h"

namespace {
// Indexed by the ParticleStatus code, so the order must follow the enum; each name fits 20 bytes
// with its terminator.
const char StatusNames[NumberOfStatuses][20] = {
    "LATTICE ATOM",  "PROJECTILE",     "VACANCY",       "INTERSTITIAL", "SECONDARY_PROJ",
    "SPUTTERED",     "BACK SCATTERED", "IMPLANTED ION", "OUTSIDE ION",  "ION NOT FOLLOWED",
    "NOT FOLLOWED",  "OUTSIDE ATOM",   "PHONON EXCITED"};
}  // namespace

const char* StatusName(int status) {
  if (status < 0 || status >= NumberOfStatuses) return "UNKNOWN STATUS";
  return StatusNames[status];
}

Particle::Particle(const LatticeSite& site, const Vector& position, double ghi,
                   const Vector& direction, double energy, int status, double aux)
    : Site(site),
      Abs(position),
      Org(position),
      Energy(energy),
      Ghi(ghi),
      Status(static_cast<ParticleStatus>(status)),
      Aux(aux) {
  // Abs and Org both start at the given position; a null direction leaves Dir at its default (1,
  // 0, 0) instead of making a zero vector unit.
  if (direction != NullVector) Dir = direction.Unit();
}

bool SameSite(const LatticeSite& a, const LatticeSite& b) {
  return a.Pos.x == b.Pos.x && a.Pos.y == b.Pos.y && a.Pos.z == b.Pos.z && a.Species == b.Species;
}

double ProjectOnDirection(const Particle& particle, Vector Direction) {
  Assert(Direction != NullVector);
  return particle.Abs.Dot(Direction.Unit());
}

void PrintSiteLine(std::ostream& out, const LatticeSite& site) {
  out << "[" << static_cast<int>(site.Species) << "]\tR   ";
  PrintVector(out, site.Pos) << std::endl;
}

void PrintSite(const LatticeSite& site, std::ostream& out) {
  // The precision and showpoint stay set on the caller's stream after return.
  out << std::setprecision(6) << std::showpoint;
  for (int row = 0; row < 3; ++row) {
    const double* r = SurfaceMatrix.m[row];
    // Each field is the dot product of the position with one row of SurfaceMatrix.
    out << " " << std::setw(10) << site.Pos.Dot(r[0], r[1], r[2]);
  }
  out << std::endl;
}

void PrintParticle(std::ostream& out, const Particle& particle) {
  PrintSiteLine(out, particle.Site);
  out << "Energy: " << particle.Energy << " (eV)\n";
  out << "Dir ";
  PrintVector(out, particle.Dir) << std::endl;
  out << "Abs ";
  PrintVector(out, particle.Abs) << std::endl;
  out << "Org ";
  PrintVector(out, particle.Org) << std::endl;
  out << " Ghi = " << particle.Ghi << std::endl;
  out << StatusName(particle.Status) << std::endl;
  out << std::endl << std::endl;
}
