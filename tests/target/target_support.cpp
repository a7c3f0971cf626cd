/*
 * Test fixtures for the target tests. ScopedTableDirectory makes a fresh temporary directory and
 * points EDTDIR at it for its lifetime. While it lives, radial density files can be copied or
 * written into it. Other helpers replace the process-wide species list, build sites and layers,
 * free the list nodes a build allocated, and read whole files.
 */
#include "target/target_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/atom.h"

namespace fs = std::filesystem;

std::string FreshDirectory() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; failure aborts
  // the test binary.
  char pattern[] = "/tmp/kestrane-target-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) std::abort();
  // The trailing '/' lets callers form paths as path_ + name.
  return std::string(made) + "/";
}

ScopedTableDirectory::ScopedTableDirectory() : path_(FreshDirectory()) {
  // The old value is copied into previous_ before setenv, which may overwrite the string getenv
  // returned.
  const char* previous = std::getenv("EDTDIR");
  hadPrevious_ = previous != nullptr;
  if (previous) previous_ = previous;
  setenv("EDTDIR", path_.c_str(), 1);
}

// Restores the environment first, then removes the directory and everything written into it.
ScopedTableDirectory::~ScopedTableDirectory() {
  if (hadPrevious_) {
    setenv("EDTDIR", previous_.c_str(), 1);
  } else {
    unsetenv("EDTDIR");
  }
  fs::remove_all(path_);
}

void ScopedTableDirectory::CopyRadialFiles(std::initializer_list<int> atomicNumbers) const {
  for (int Z : atomicNumbers) {
    char name[16];
    // Z = 5 gives "N05.den".
    std::snprintf(name, sizeof(name), "N%02d.den", Z);
    fs::copy_file(fs::path(KESTRANE_SOURCE_DIR) / "data" / name, path_ + name,
                  fs::copy_options::overwrite_existing);
  }
}

void ScopedTableDirectory::WriteExponentialRadialFile(int atomicNumber) const {
  std::ostringstream text;
  text.precision(17);
  // 24 points at r = 0.5, 1, ..., 12, written with 17 digits so each value survives the text round
  // trip.
  for (int n = 1; n <= 24; ++n) text << 0.5 * n << " " << std::exp(-0.5 * n) << "\n";
  char name[16];
  std::snprintf(name, sizeof(name), "N%02d.den", atomicNumber);
  Write(name, text.str());
}

void ScopedTableDirectory::Write(const std::string& name, const std::string& contents) const {
  // Binary mode writes the contents unchanged; the temporary stream is flushed and closed at the
  // end of the statement.
  std::ofstream(path_ + name, std::ios::binary) << contents;
}

void SetSpecies(std::initializer_list<SpeciesEntry> species) {
  AtomSpeciesList.DeleteAll();
  for (const SpeciesEntry& entry : species)
    AtomSpeciesList.Add(AtomSpecies(entry.Symbol, entry.W, entry.Z, 300.0));
}

XtalSite Site(double x, double y, double z, int type, int atom1, int atom2, double fraction) {
  XtalSite site;
  site.Pos = Vector(x, y, z);
  site.Atom1 = atom1;
  // An atom2 of 0 means a pure site whose second atom equals the first.
  site.Atom2 = atom2 ? atom2 : atom1;
  site.Fraction = fraction;
  site.Type = type;
  site.Energy1 = site.Energy2 = 15.0;
  return site;
}

Layer MakeLayer(Vector lattice, Vector angles, std::initializer_list<XtalSite> sites) {
  Layer layer;
  layer.LatticeParameter = lattice;
  layer.Angles = angles;
  for (const XtalSite& site : sites) layer.Sites.Add(site);
  return layer;
}

void Release(Crystal& crystal) {
  crystal.Sites.DeleteAll();
  for (List<LatticeSite>& shell : crystal.Shells) shell.DeleteAll();
}

void Release(LayerStack& stack) {
  // Each crystal's own nodes are freed before the outer list's nodes are deleted, while node->Data
  // is still reachable.
  for (List<Crystal>::Node* node = stack.Built.Begin; node; node = node->Next) Release(node->Data);
  stack.Built.DeleteAll();
}

void Release(List<Layer>& layers) {
  for (List<Layer>::Node* node = layers.Begin; node; node = node->Next)
    node->Data.Sites.DeleteAll();
  layers.DeleteAll();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}
