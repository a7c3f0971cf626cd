// The checks of the input reader that name two entries of the file by their lines:
// two basis sites of one layer on one position of the lattice (refused), and a species
// symbol given twice (a warning).
#pragma once

#include <string>
#include <vector>

#include "config/input.h"

class EntryLines {
 public:
  // The records are those the keywords of the table fill; a table without the layer or
  // species keywords checks nothing of them.
  EntryLines(List<Keyword>& keywords, const std::string& file, InputWarnings warnings);

  // A keyword entry of the given line was read and stored.
  void Stored(const Keyword& keyword, int line);
  // The current layer is closed (NextLayer or the end of the file): its sites read
  // here must lie on distinct positions, else the process ends with 504.
  void LayerClosed();

 private:
  void SpeciesAdded(int line);

  Layer* layer_ = nullptr;
  List<AtomSpecies>* species_ = nullptr;
  const std::string& file_;
  InputWarnings warnings_;
  std::vector<int> siteLines_;     // of the last sites of the current layer, in order
  std::vector<int> speciesLines_;  // of the last species of the list, in order
};

// True when two positions in fractions of the cell edges are one position of the
// lattice: equal up to whole cells, within the geometry tolerance along each edge.
bool SameLatticePosition(const Vector& a, const Vector& b, const Vector& edges);
