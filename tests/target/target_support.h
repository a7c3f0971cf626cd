// Fixtures of the target tests: private table directories under EDTDIR, radial density
// files, atom species, small layers, and the release of what a build allocated.
#pragma once

#include <initializer_list>
#include <string>

#include "config/layer.h"
#include "target/crystal.h"
#include "target/layers.h"

// A fresh directory under /tmp, with a trailing '/'.
std::string FreshDirectory();

// Sets EDTDIR to a fresh directory for the lifetime of the object; removes it after.
class ScopedTableDirectory {
 public:
  ScopedTableDirectory();
  ~ScopedTableDirectory();
  const std::string& Path() const { return path_; }
  // Copies the shipped radial density file of each atomic number into the directory.
  void CopyRadialFiles(std::initializer_list<int> atomicNumbers) const;
  // Writes a radial density file "N%02i.den" holding rho(r) = exp(-r) at r = 0.5, 1,
  // ..., 12, so that every lookup (also beyond the points) gives exactly exp(-r).
  void WriteExponentialRadialFile(int atomicNumber) const;
  // Writes a file with the given contents into the directory.
  void Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_;
};

struct SpeciesEntry {
  const char* Symbol;
  int Z;
  double W;
};
// Replaces the atom species of the process.
void SetSpecies(std::initializer_list<SpeciesEntry> species);

XtalSite Site(double x, double y, double z, int type, int atom1, int atom2 = 0,
              double fraction = 1.0);
// A layer of the given basis sites; every other field keeps its default.
Layer MakeLayer(Vector lattice, Vector angles, std::initializer_list<XtalSite> sites);

// Frees the nodes of what the tests built (the process-wide records are never freed).
void Release(Crystal& crystal);
void Release(LayerStack& stack);
void Release(List<Layer>& layers);

std::string ReadFile(const std::string& path);
