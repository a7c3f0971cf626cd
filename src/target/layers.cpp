/*
 * Builds one crystal for each input layer and the electron-density table it uses. For each layer,
 * MakeLayers places the basis sites, converts them to Cartesian, builds and checks the neighbour
 * shells, then names the table. The name comes from the species counts or from the input. The
 * master builds the table when EDTCreate is set. A slave reads it through LoadOrBuildCache and
 * builds it only when it is missing or was built from other values. RadialDensity is shared and
 * must hold every species present before MakeIADS runs.
 */
#include "target/layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "config/atom.h"
#include "config/limits.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/notice.h"
#include "core/table_cache.h"
#include "target/density_source.h"
#include "target/edt1d.h"

int CurrentLayerIndex = 0;

namespace {
// Silicon in the diamond structure, species 1.
Layer DefaultLayer() {
  Layer layer;
  XtalSite site;
  site.Atom1 = site.Atom2 = 1;
  site.Fraction = 1.0;
  site.Type = FACE_CENTERED;
  site.Energy1 = site.Energy2 = 15.0;
  site.Pos = Vector(0.0, 0.0, 0.0);
  layer.Sites.Add(site);
  // The second site has the same face-centred type and sits a quarter of the cube diagonal away,
  // which gives the diamond basis.
  site.Pos = Vector(0.25, 0.25, 0.25);
  layer.Sites.Add(site);
  return layer;
}

void LoadRadialDensity(int species) {
  char name[32];
  // The file name is the zero-padded atomic number, for example Z = 14 gives "N14.den".
  std::snprintf(name, sizeof(name), "N%02i.den", SpeciesNumber(species).Z);
  std::cerr << "# Reading (" << name << ") ";
  RadialDensity[species].ReadTable(name, 1);
}

// A table name is a file name inside EDTDIR: no directories, no control characters.
void CheckTableName(const std::string& name, int layerNumber) {
  // The name becomes a path inside EDTDIR, so ".", ".." and anything holding '/' would leave that
  // directory.
  bool bad = name.empty() || name == "." || name == "..";
  for (unsigned char c : name) bad = bad || c == '/' || c < 0x20 || c == 0x7F;
  if (bad)
    Fatal(ExitStatus::InconsistentInput,
          "# Error: LayerStack::MakeLayers, the density table name '" + name + "' of layer " +
              std::to_string(layerNumber) +
              " must be a file name without '/' or control characters\n");
}

// The table's edges must be the lattice's (up to the six decimals of the header).
void CheckTableEdges(const EDT& table, const Vector& lattice, const std::string& name,
                     int layerNumber) {
  // The header stores edges with six decimals, so a difference within 1e-6 counts as equal; any
  // larger mismatch only warns.
  const double tolerance = 1e-6;
  if (std::fabs(table.Lx - lattice.x) <= tolerance &&
      std::fabs(table.Ly - lattice.y) <= tolerance && std::fabs(table.Lz - lattice.z) <= tolerance)
    return;
  std::ostringstream warning;
  warning.precision(10);
  warning << "# Warning: LayerStack::MakeLayers, the density table " << name << " has the edges ( "
          << table.Lx << ", " << table.Ly << ", " << table.Lz << " ) A but layer " << layerNumber
          << " has the lattice ( " << lattice.x << ", " << lattice.y << ", " << lattice.z
          << " ) A\n";
  Notice(warning.str());
}
}  // namespace

void LayerStack::MakeLayers(List<Layer>& layers, int slave, int verbose) {
  // The default layer is added to the caller's list itself, so the caller sees it afterwards.
  if (layers.Count == 0) layers.Add(DefaultLayer());
  // Opposite extremes make the first layer set both surfaces through the min and max below.
  FrontSurface = 1e10;
  BackSurface = -1e10;
  int L = 0;
  for (List<Layer>::Node* layerNode = layers.Begin; layerNode; layerNode = layerNode->Next) {
    Layer& layer = layerNode->Data;
    if (layer.Sites.Count == 0)
      Fatal(ExitStatus::InconsistentInput, "# Error: LayerStack::MakeLayers, layer " +
                                               std::to_string(L + 1) + " has no basis sites\n");
    Crystal crystal(BlockHalfSize, InteractionRadius, layer.LatticeParameter, GhiLimit,
                    SimultaneousDistance);
    FrontSurface = std::min(FrontSurface, layer.XMin);
    BackSurface = std::max(BackSurface, layer.XMax);
    crystal.CoverShellSphere(layer);
    for (const List<XtalSite>::Node* node = layer.Sites.Begin; node; node = node->Next) {
      const XtalSite& site = node->Data;
      crystal.MakeIt1(site.Pos.x, site.Pos.y, site.Pos.z, site.Type, site.Atom1, site.Atom2,
                      site.Fraction);
    }
    const Vector& edges = layer.LatticeParameter;
    crystal.ToCartesian(edges.x, edges.y, edges.z, layer.Angles.x, layer.Angles.y, layer.Angles.z);
    L += 1;
    char picture[32];
    // L was already incremented, so the first layer writes "Layer_01.xyz".
    std::snprintf(picture, sizeof(picture), "Layer_%02d.xyz", L);
    if (verbose) {
      layer.Show(std::cout);
      std::cout << "    Cell volume        = " << crystal.CellVolume << " A^3" << std::endl;
      std::cout << "    Mean atomic radius = " << std::sqrt(crystal.MeanRadius2) << " A"
                << std::endl;
      std::cout << "    Theorical density  = " << crystal.Density << " at/cm^3" << std::endl;
      std::cout << std::endl;
      // Every process would write the same picture at once: the master alone writes it.
      if (!slave) crystal.ShowToXMol(picture);
    }
    for (const List<XtalSite>::Node* node = layer.Sites.Begin; node; node = node->Next)
      crystal.MakeNeighbors(node->Data.Pos.x, node->Data.Pos.y, node->Data.Pos.z);
    // Shells come from the MakeNeighbors calls above, so this check must follow them.
    if (crystal.Shells[0].Count == 0)
      Fatal(ExitStatus::InconsistentInput,
            "# Error: LayerStack::MakeLayers, no site of layer " + std::to_string(L) +
                " lies within the neighbour-shell radius of its first basis site\n");
    crystal.Reset(BlockHalfSize, InteractionRadius, layer.LatticeParameter, GhiLimit,
                  SimultaneousDistance);

    // The table name: "EDT_" and the formula, or the input's name without its trailing
    // character. Species 10 takes part like the others, and a count of 10 or more is
    // written in full.
    int count[N_ATOMS + 1] = {};
    for (const List<XtalSite>::Node* node = layer.Sites.Begin; node; node = node->Next) {
      Assert(node->Data.Atom1 >= 1 && node->Data.Atom1 <= N_ATOMS);
      Assert(node->Data.Atom2 >= 1 && node->Data.Atom2 <= N_ATOMS);
      // Each site counts once for Atom1 and once for Atom2, so a pure site counts twice. In
      // diamond silicon, count[1] = 4 and g = 4, so the ratio is 1.
      count[node->Data.Atom1] += 1;
      count[node->Data.Atom2] += 1;
    }
    // g starts from species 1's count and takes the Gcd with every other count that is not zero.
    int g = count[1];
    for (int s = 2; s <= N_ATOMS; ++s)
      if (count[s] != 0) g = Gcd(g, count[s]);
    const bool automatic = layer.EDTFile.empty();
    std::string name = automatic ? "EDT_" : layer.EDTFile;
    for (int s = 1; s <= N_ATOMS; ++s) {
      if (count[s] <= 0) continue;
      // With EDTCreate the radial tables are loaded here, before the build below needs them.
      if (layer.EDTCreate) LoadRadialDensity(s);
      if (automatic) {
        name += SpeciesNumber(s).Symbol();
        // A ratio of 1 adds only the symbol, so counts 2 and 4 with g = 2 give the first symbol,
        // then the second followed by "2".
        if (count[s] / g >= 2) name += std::to_string(count[s] / g);
      }
    }
    // The input name loses its last character. A one-character name becomes empty and is rejected
    // by CheckTableName.
    if (!automatic) name.pop_back();
    CheckTableName(name, L);
    layer.EDTFile = name;

    // The source text is computed only in the branches that store or compare it.
    const std::string source =
        layer.EDTCreate || slave ? DensitySourceOf(layer, InteractionRadius) : "";
    if (layer.EDTCreate && !slave) {
      std::cerr << "# Creating IADS in " << name << std::endl;
      crystal.Density3D.Source = source;
      crystal.MakeIADS(name, RadialDensity);
    } else if (slave) {
      // One process builds a missing table, or one built from other values, while the
      // others wait for it and read it; the slaves of a run whose master built the table
      // anew (EDTCreate) read that one.
      const std::string path = TablePath("EDTDIR", name + ".lit");
      // built tells whether the table was computed here, so only a table that was read has its
      // edges checked.
      bool built = false;
      std::string stale;
      LoadOrBuildCache(
          path,
          [&](bool report) {
            // Returning false sends LoadOrBuildCache to the builder. stale keeps the mismatch so
            // the builder can tell why.
            if (crystal.Density3D.ReadTable3D(name, 1, report) != 0) return false;
            stale = DensitySourceMismatch(crystal.Density3D, crystal.Lattice, source);
            return stale.empty();
          },
          [&] {
            if (!stale.empty())
              Notice("# Warning: LayerStack::MakeLayers, the density table " + path +
                     " was built for other values than layer " + std::to_string(L) + " (" + stale +
                     "); it is not used and is computed again\n");
            // Without EDTCreate nothing was loaded at the naming loop, so each present species is
            // loaded now.
            if (!layer.EDTCreate)
              for (int s = 1; s <= N_ATOMS; ++s)
                if (count[s] > 0) LoadRadialDensity(s);
            std::cerr << "# Creating Isolate Atom Density Superposition in " << name << std::endl;
            crystal.Density3D.Source = source;
            crystal.MakeIADS(name, RadialDensity);
            built = true;
          });
      // A table read from disk is checked against the lattice. The check only warns and the table
      // is still used.
      if (!built) CheckTableEdges(crystal.Density3D, crystal.Lattice, name, L);
    }
    Built.Add(crystal);
  }
  if (verbose) {
    std::cout << "    Front surface at " << FrontSurface << " A" << std::endl;
    std::cout << "    Back surface at " << BackSurface << " A" << std::endl;
    std::cout << std::endl;
  }
}
