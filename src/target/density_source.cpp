/*
 * Builds the words that key a layer's density table and compares a read table's words with them.
 * DensitySourceOf joins the cell angles, the interaction radius, the atomic numbers of the species
 * present, and checksums of the site list and of the radial files. DensitySourceMismatch puts the
 * lattice edges in front of both sides and passes them to SourceDifferences.
 */
#include "target/density_source.h"

#include <cstdio>

#include "config/atom.h"
#include "config/limits.h"
#include "core/checksum.h"
#include "core/files.h"
#include "core/number_text.h"
#include "core/table_source.h"

namespace {
std::string Triple(const Vector& v) { return Fixed6(v.x) + "," + Fixed6(v.y) + "," + Fixed6(v.z); }
}  // namespace

std::string DensitySourceOf(const Layer& layer, double interactionRadius) {
  // Indexed by species number; the loop below lists each species present once, in ascending
  // number, however many sites share it.
  bool present[N_ATOMS + 1] = {};
  std::string sites;
  for (const List<XtalSite>::Node* node = layer.Sites.Begin; node; node = node->Next) {
    const XtalSite& site = node->Data;
    present[site.Atom1] = present[site.Atom2] = true;
    sites += Triple(site.Pos) + " " + std::to_string(site.Type) + " " +
             std::to_string(SpeciesNumber(site.Atom1).Z) + " " +
             std::to_string(SpeciesNumber(site.Atom2).Z) + " " + Fixed6(site.Fraction) + "\n";
  }
  std::string numbers, radial;
  bool radialKnown = true;
  for (int s = 1; s <= N_ATOMS; ++s) {
    if (!present[s]) continue;
    const int Z = SpeciesNumber(s).Z;
    numbers += (numbers.empty() ? "" : ",") + std::to_string(Z);
    char name[32];
    std::snprintf(name, sizeof(name), "N%02i.den", Z);
    std::uint64_t checksum = 0;
    // After the first unreadable file the short-circuit skips the rest, and their checksum stays
    // 0.
    radialKnown = radialKnown && FileChecksum(TablePath("EDTDIR", name), checksum);
    radial += std::to_string(Z) + ":" + ChecksumHex(checksum) + "\n";
  }
  return "angles=" + Triple(layer.Angles) + " interaction=" + Fixed6(interactionRadius) +
         " Z=" + numbers + " sites=" + ChecksumHex(BytesChecksum(sites)) +
         " radial=" + (radialKnown ? ChecksumHex(BytesChecksum(radial)) : UnknownSourceValue);
}

std::string DensitySourceMismatch(const EDT& table, const Vector& lattice,
                                  const std::string& wanted) {
  // A text-form table counts as matching, so it yields no differences.
  if (table.Source == TextFormSource) return std::string();
  const std::string edges =
      "edges=" + Fixed6(table.Lx) + "," + Fixed6(table.Ly) + "," + Fixed6(table.Lz);
  // An empty Source is compared as empty, without the table's edges.
  return SourceDifferences(table.Source.empty() ? "" : edges + " " + table.Source,
                           "edges=" + Triple(lattice) + " " + wanted);
}
