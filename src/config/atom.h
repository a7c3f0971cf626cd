// The atom species of a run: one element (symbol, atomic number, mass, thermal
// amplitude, Debye temperature), numbered from 1 in input order.
#pragma once

#include <iosfwd>
#include <string>

#include "config/tokens.h"
#include "core/list.h"

struct AtomSpecies {
  char Name[3] = {'H', '\0', '\0'};  // two symbol characters and a NUL
  int Z = 1;                         // atomic number
  double W = 1.0;                    // mass, amu
  double TAmp = 0.0;                 // thermal vibration amplitude, A
  double TDebye = 0.0;               // Debye temperature, K

  AtomSpecies() = default;
  // Requires W > 0 and 0 < Z < 103.
  AtomSpecies(const char* symbol, double W, int Z, double TDebye);

  // Keeps the first two characters; the first must be an uppercase letter.
  void SetName(const char* text);
  // The one- or two-letter symbol.
  std::string Symbol() const;
  // Equal symbols, masses and atomic numbers.
  bool operator==(const AtomSpecies& other) const;

  // "[Si]\tW =   28.09 amu, Z =  14, TDebye = 519.0 K, TAmp = 0.07900 A" and a line end,
  // the numbers in the stream's format.
  std::ostream& Show(std::ostream& out) const;

  // Reads "symbol Z W TDebye" from the input; TAmp is not touched, and the species is
  // changed only when everything was read. A symbol longer than 3 characters or not
  // beginning with an uppercase letter ends the process (600).
  static ReadResult Read(TokenReader& in, AtomSpecies& species);
};

// The species of the run in input order: species k is the k-th element.
extern List<AtomSpecies>& AtomSpeciesList;

// Species number s (1-based) of the run, found without moving the list's cursor; the
// number must name a species.
const AtomSpecies& SpeciesNumber(int s);
