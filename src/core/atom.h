// The records that the ion transport moves around: a lattice site of a crystal and a
// moving or stopped atom (a site part plus position, direction, energy, status and
// counters), the particle states with their display names, and their printers.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "core/vector.h"

enum ParticleStatus : std::int32_t {
  LATTICE_ATOM = 0,
  PROJECTILE = 1,
  VACANCY = 2,
  INTERSTITIAL = 3,
  SECONDARY_PROJ = 4,
  SPUTTERED = 5,
  BACK_SCATTERED = 6,
  IMPLANTED_ION = 7,
  OUTSIDE_ION = 8,
  ION_NOT_FOLLOWED = 9,
  NOT_FOLLOWED = 10,
  OUTSIDE_ATOM = 11,
  PHONON_EXCITED = 12,
};

constexpr int NumberOfStatuses = 13;

// The display name of a status; a code outside 0..12 gives a fixed text.
const char* StatusName(int status);

struct LatticeSite {
  std::uint8_t Species = 0;  // 1-based number in AtomSpeciesList; 0 means no atom
  std::uint8_t Basis = 0;
  Vector Pos{0.0, 0.0, 0.0};
  std::uint8_t SpeciesA = 0;
  std::uint8_t SpeciesB = 0;  // second species of an alloy site, 0 when none
  double FractionA = 1.0;     // probability of SpeciesA on an alloy site

  LatticeSite() = default;
  LatticeSite(int species, int basis, double x, double y, double z, int secondSpecies,
              double fraction)
      : Species(static_cast<std::uint8_t>(species)),
        Basis(static_cast<std::uint8_t>(basis)),
        Pos(x, y, z),
        SpeciesA(static_cast<std::uint8_t>(species)),
        SpeciesB(static_cast<std::uint8_t>(secondSpecies)),
        FractionA(fraction) {}
};

struct Particle {
  LatticeSite Site;
  Vector Abs{0.0, 0.0, 0.0};  // absolute position, Angstrom
  Vector Org{0.0, 0.0, 0.0};  // where the particle started
  Vector Dir{1.0, 0.0, 0.0};  // unit direction of motion
  double Energy = 0.0;        // eV
  double Ghi = 0.1;           // free-flight length to the next collision plane
  double ImpactParameter = 0.0;
  ParticleStatus Status = LATTICE_ATOM;
  double Aux = 0.0;
  std::int16_t SplitLevel = 0;
  std::int16_t SplitLevelBack = 0;
  double Weight = 1.0;
  std::uint32_t Collisions = 0;
  std::uint32_t FreeFlights = 0;
  double Path = 0.0;

  Particle() = default;
  Particle(const LatticeSite& site, const Vector& position, double ghi, const Vector& direction,
           double energy, int status, double aux);
};

// Same position (exactly) and same species; the other fields are not compared.
bool SameSite(const LatticeSite& a, const LatticeSite& b);

// The particle's position along the direction (made unit); the direction must not be
// the null vector.
double ProjectOnDirection(const Particle& particle, Vector Direction);

// "[species]\tR   ( x, y, z )" and an end of line.
void PrintSiteLine(std::ostream& out, const LatticeSite& site);
// The site's position in the wafer frame, three fields of width 10, precision 6.
void PrintSite(const LatticeSite& site, std::ostream& out);
void PrintParticle(std::ostream& out, const Particle& particle);
