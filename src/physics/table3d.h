// The store of nuclear pair tables: one table per ordered pair of the run's species
// (the seven values q0..q6 on the 72 x 30 grid of energies and impact parameters),
// cached in the table directory as text and as raw doubles (".lit"), generated on
// first use when neither file exists, and interpolated for every binary collision.
#pragma once

#include <memory>
#include <string>

#include "config/limits.h"
#include "physics/indexes.h"

// Bytes of a table file header, and of the doubles of one table.
constexpr int TableHeaderBytes = 200;
constexpr int PairTableBytes = PairTableValues * 8;  // 120960

// The text-form name of the pair's table, "%cel%02d%02d.dat": the letter names the
// potential model of SpecificPotentialTable[Z1][Z2] (S, T, M, L, B, S for codes 1 to 6,
// Z for the universal model).
std::string TableFileName(int Z1, int Z2);

class TBL {
 public:
  // The table of species (s1, s2), 1-based, at [s1 - 1][s2 - 1]: value q at energy index
  // i and impact-parameter index j at 210 i + 7 j + q. Empty until loaded or generated.
  std::unique_ptr<double[]> Tab[N_ATOMS][N_ATOMS];
  // The last header read (200 bytes and a NUL); saves write their size text over it.
  char Header[TableHeaderBytes + 1];

  TBL();

  // Loads every ordered pair of AtomSpeciesList, preferring the ".lit" form and writing
  // it when only the text form is found. Pairs found in neither stay empty; a pair whose
  // files are damaged or were computed by an earlier method is rebuilt.
  void LoadAll();
  // The ".lit" form of the name; 1 when a valid table was read, 0 otherwise (a file that
  // is incomplete, damaged or computed by an earlier method is reported and ignored).
  // s1, s2 are 0-based.
  int LoadBinary(int s1, int s2, const std::string& name);
  // The text form of the name; 1 when a valid table was read, 0 otherwise (the entry is
  // then empty; an invalid file is reported). s1, s2 are 0-based.
  int LoadASCII(int s1, int s2, const std::string& name);
  // Writes the ".lit" form of the stored table; status 301 when it cannot be written.
  void SaveBinary(int s1, int s2, const std::string& name);
  // Writes the text form of the stored table to the full path; status 301 on failure.
  void SaveASCII(int s1, int s2, const std::string& path);
  // Computes the table of species s1, s2 (1-based), writes both forms and loads it; of
  // the processes sharing the table directory one computes it, the others wait for it.
  void Generate(int s1, int s2);
  // Interpolates the table of species s1, s2 (1-based) at energy E (eV) and impact
  // parameter p (A), generating it first when needed; status 407 beyond the tables.
  void Lookup(int s1, int s2, double E, double p, double& q0, double& q1, double& q2, double& q3,
              double& q4, double& q5, double& q6);

 private:
  enum class TableRead { Loaded, Missing, Rejected };

  // The entry of 0-based species indexes, checked.
  std::unique_ptr<double[]>& Slot(int s1, int s2);
  // The readers of the two forms; an invalid file is reported only when `warn` is set.
  TableRead ReadBinary(int s1, int s2, const std::string& name, bool warn);
  TableRead ReadASCII(int s1, int s2, const std::string& name, bool warn);
  // The ".lit" form, else the text form (which then replaces the ".lit" form).
  TableRead LoadEither(int s1, int s2, const std::string& name, bool warn);
  // Whether a table read by `reader` holds: stamped by this method, its checksum
  // matching and its values plausible; reported when `warn` is set.
  static bool Accept(const char* header, const double* table, const std::string& path,
                     const char* reader, bool warn);
  // Generate; `warned` when the damage of its files was reported already.
  void Build(int s1, int s2, bool warned);
};
