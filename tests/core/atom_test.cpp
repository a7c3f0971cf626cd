/*
 * Checks the plain data types LatticeSite and Particle and the helpers around them. The checks
 * cover default and constructed fields, site equality, projection of a particle's position onto a
 * direction, the table of status names, and the exact text the printers write. Status codes
 * outside the table must print as UNKNOWN STATUS rather than index past it.
 */
#include "core/atom.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(LatticeSite, DefaultsAndConstruction) {
  LatticeSite site;
  EXPECT_EQ(site.Species, 0);
  EXPECT_EQ(site.Basis, 0);
  EXPECT_EQ(site.Pos, Vector(0, 0, 0));
  EXPECT_EQ(site.SpeciesA, 0);
  EXPECT_EQ(site.SpeciesB, 0);
  EXPECT_EQ(site.FractionA, 1.0);
  // The constructor arguments go species, basis, three coordinates, second species, fraction. The
  // first species is copied into both Species and SpeciesA.
  LatticeSite alloy(2, 3, 1, 2, 3, 4, 0.25);
  EXPECT_EQ(alloy.Species, 2);
  EXPECT_EQ(alloy.SpeciesA, 2);
  EXPECT_EQ(alloy.SpeciesB, 4);
  EXPECT_EQ(alloy.Basis, 3);
  EXPECT_EQ(alloy.FractionA, 0.25);
}

TEST(Particle, DefaultsAndConstruction) {
  Particle def;
  EXPECT_EQ(def.Dir, Vector(1, 0, 0));
  EXPECT_EQ(def.Ghi, 0.1);
  EXPECT_EQ(def.Status, LATTICE_ATOM);
  EXPECT_EQ(def.Weight, 1.0);
  // The direction (0,0,2) is stored normalised as (0,0,1). The position sets both Abs and Org.
  // Weight, SplitLevel, Collisions and Path start at their defaults whatever is passed.
  Particle p(LatticeSite(1, 0, 0, 0, 0, 0, 1.0), Vector(1, 2, 3), 2.5, Vector(0, 0, 2), 1e4,
             PROJECTILE, 0.5);
  EXPECT_EQ(p.Dir, Vector(0, 0, 1));
  EXPECT_EQ(p.Abs, Vector(1, 2, 3));
  EXPECT_EQ(p.Org, Vector(1, 2, 3));
  EXPECT_EQ(p.Ghi, 2.5);
  EXPECT_EQ(p.Energy, 1e4);
  EXPECT_EQ(p.Status, PROJECTILE);
  EXPECT_EQ(p.Aux, 0.5);
  EXPECT_EQ(p.Weight, 1.0);
  EXPECT_EQ(p.SplitLevel, 0);
  EXPECT_EQ(p.Collisions, 0u);
  EXPECT_EQ(p.Path, 0.0);
  // A null direction cannot be normalised, so the default (1,0,0) is kept.
  Particle unchanged(LatticeSite(), Vector(0, 0, 0), 1, NullVector, 0, 0, 0);
  EXPECT_EQ(unchanged.Dir, Vector(1, 0, 0));
}

TEST(SameSite, ComparesPositionAndSpeciesOnly) {
  // b differs from a only in basis, second species and fraction, yet counts as the same site. The
  // third case shows that coordinates are compared exactly, so 3.0000001 is another site.
  LatticeSite a(1, 0, 1, 2, 3, 0, 1.0), b(1, 5, 1, 2, 3, 2, 0.3), c(2, 0, 1, 2, 3, 0, 1.0);
  EXPECT_TRUE(SameSite(a, b));
  EXPECT_FALSE(SameSite(a, c));
  EXPECT_FALSE(SameSite(a, LatticeSite(1, 0, 1, 2, 3.0000001, 0, 1.0)));
}

TEST(ProjectOnDirection, ProjectsOnTheUnitDirection) {
  Particle p(LatticeSite(), Vector(1, 2, 3), 1, Vector(1, 0, 0), 0, 0, 0);
  // The direction (0,0,5) is normalised first, so the projection of (1,2,3) is its z component 3,
  // not 15. A null direction must stop the process through the assertion that names atom.cpp.
  EXPECT_EQ(ProjectOnDirection(p, Vector(0, 0, 5)), 3.0);
  EXPECT_DEATH(ProjectOnDirection(p, NullVector), "Direction != NullVector.*atom\\.cpp");
}

TEST(StatusName, TableAndOutOfRange) {
  const char* names[] = {"LATTICE ATOM", "PROJECTILE",     "VACANCY",       "INTERSTITIAL",
                         "SECONDARY_PROJ", "SPUTTERED",    "BACK SCATTERED", "IMPLANTED ION",
                         "OUTSIDE ION",  "ION NOT FOLLOWED", "NOT FOLLOWED", "OUTSIDE ATOM",
                         "PHONON EXCITED"};
  // Codes 0 to 12 index the table. 13 and -1 both fall outside on either side.
  for (int code = 0; code < 13; ++code) EXPECT_STREQ(StatusName(code), names[code]);
  EXPECT_STREQ(StatusName(13), "UNKNOWN STATUS");
  EXPECT_STREQ(StatusName(-1), "UNKNOWN STATUS");
}

TEST(Printers, ExactFormats) {
  std::ostringstream line;
  // The species is printed in brackets, then a tab, "R" and each coordinate right-aligned in a
  // fixed width.
  PrintSiteLine(line, LatticeSite(2, 0, 1, 2, 3, 0, 1.0));
  EXPECT_EQ(line.str(), "[2]\tR   (         1,         2,         3 )\n");

  std::ostringstream site;
  // PrintSite writes only the position, each coordinate with six significant digits.
  PrintSite(LatticeSite(14, 0, 1.5, -2, 0.25, 0, 1.0), site);
  EXPECT_EQ(site.str(), "    1.50000   -2.00000   0.250000\n");

  Particle p(LatticeSite(1, 0, 0, 0, 0, 0, 1.0), Vector(1, 2, 3), 0.5, Vector(0, 1, 0), 1500.25,
             IMPLANTED_ION, 0);
  // Org is moved away from Abs so the output proves each is printed from its own field.
  p.Org = Vector(0, 0, 0);
  std::ostringstream particle;
  PrintParticle(particle, p);
  EXPECT_EQ(particle.str(),
            "[1]\tR   (         0,         0,         0 )\n"
            "Energy: 1500.25 (eV)\n"
            "Dir (         0,         1,         0 )\n"
            "Abs (         1,         2,         3 )\n"
            "Org (         0,         0,         0 )\n"
            " Ghi = 0.5\n"
            "IMPLANTED ION\n\n\n");
  std::ostringstream odd;
  // An out-of-range status must still print a name, followed by the same three line ends.
  p.Status = static_cast<ParticleStatus>(99);
  PrintParticle(odd, p);
  EXPECT_NE(odd.str().find("UNKNOWN STATUS\n\n\n"), std::string::npos);
}
