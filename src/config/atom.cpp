/*
 * Implements the atom species record: a constructor that checks mass and atomic number, the
 * two-character name, comparison, a one-line report, reading from input tokens, and lookup by
 * 1-based number in the run's list. Read checks the symbol, then reads Z, W and TDebye in that
 * order and stops at the first failure, so the species is changed only after all three were read.
 */
#include "config/atom.h"

#include <iomanip>
#include <ostream>

#include "config/limits.h"
#include "core/fatal.h"

// Never destroyed: the list lives until the process ends, also through a fatal exit.
List<AtomSpecies>& AtomSpeciesList = *new List<AtomSpecies>;

AtomSpecies::AtomSpecies(const char* symbol, double WC, int ZC, double TDebyeC) {
  // The assertions print their expressions as written.
  // clang-format off
  Assert(WC>0.0 && ZC>0 && ZC<103);
  // clang-format on
  W = WC;
  Z = ZC;
  SetName(symbol);
  TAmp = 0.0;
  TDebye = TDebyeC;
}

void AtomSpecies::SetName(const char* TC) {
  // clang-format off
  Assert(TC[0]>='A' && TC[0]<='Z');
  // clang-format on
  Name[0] = TC[0];
  Name[1] = TC[1];  // the NUL of a one-letter symbol
  Name[2] = '\0';
}

// Name[1] being NUL selects the length: "B" gives one character, "Si" two.
std::string AtomSpecies::Symbol() const { return std::string(Name, Name[1] ? 2 : 1); }

bool AtomSpecies::operator==(const AtomSpecies& other) const {
  // TAmp and TDebye play no part in equality, and masses must match exactly.
  return Name[0] == other.Name[0] && Name[1] == other.Name[1] && W == other.W && Z == other.Z;
}

std::ostream& AtomSpecies::Show(std::ostream& out) const {
  out << "[" << Symbol() << "]\tW =" << std::setw(10) << W << " amu, Z =" << std::setw(4) << Z
      << ", TDebye = " << std::setw(5) << TDebye << " K, TAmp = " << std::setw(10) << TAmp << " A"
      << std::endl;
  return out;
}

ReadResult AtomSpecies::Read(TokenReader& in, AtomSpecies& species) {
  std::string symbol;
  if (!in.Next(symbol)) return ReadResult::Unreadable;
  // The symbol is checked before any number is read, so a bad symbol ends the process even when
  // the numbers after it would also fail.
  if (symbol.size() > 3 || symbol[0] < 'A' || symbol[0] > 'Z')
    Fatal(ExitStatus::InputSyntax, "# Error: AtomSpecies::Read, the symbol \"" + Printable(symbol) +
                                       "\" must have 1 to 3 characters, the first an uppercase "
                                       "letter\n");
  std::int32_t Z;
  double W, TDebye;
  // Each read runs only if the one before it succeeded, and the first failing result is the one
  // returned.
  ReadResult result = in.NextInteger(Z);
  if (result == ReadResult::Ok) result = in.NextNumber(W);
  if (result == ReadResult::Ok) result = in.NextNumber(TDebye);
  if (result != ReadResult::Ok) return result;
  species.SetName(symbol.c_str());
  species.Z = Z;
  species.W = W;
  species.TDebye = TDebye;
  return ReadResult::Ok;
}

const AtomSpecies& SpeciesNumber(int s) {
  Assert(s >= 1 && s <= AtomSpeciesList.Count);
  const List<AtomSpecies>::Node* node = AtomSpeciesList.Begin;
  // Follows s-1 links from the head; for example, s = 3 follows Next twice.
  for (int k = 1; k < s; ++k) node = node->Next;
  return node->Data;
}
