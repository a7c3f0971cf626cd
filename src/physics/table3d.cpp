#include "physics/table3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <new>
#include <sstream>

#include "config/atom.h"
#include "core/checksum.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/hot_path.h"
#include "core/notice.h"
#include "core/table_cache.h"
#include "core/terminal.h"
#include "physics/pair_table_stamp.h"
#include "physics/screening.h"
#include "physics/tablecalc.h"

namespace {

// The name with "dat" or "lit" as its extension (characters 8 to 10 of the name).
std::string WithExtension(const std::string& name, const char* extension) {
  Assert(name.size() == 11);
  return name.substr(0, 8) + extension;
}

std::unique_ptr<double[]> NewTable(const std::string& failure) {
  std::unique_ptr<double[]> table(new (std::nothrow) double[PairTableValues]);
  if (!table) Fatal(ExitStatus::NoMemory, failure);
  return table;
}

// Index of the grid interval that holds x in a rising grid: the last point not above x
// (0 below the grid, the last point above it or for a NaN). The halving takes the same
// number of steps whatever x, each a select rather than a branch that x decides.
template <int Points>
HotPathHelper int GridIndex(const double (&grid)[Points], double x) {
  int base = 0;
  for (int left = Points; left > 1;) {
    const int half = left / 2;
    base = grid[base + half] > x ? base : base + half;
    left -= half;
  }
  return base;
}

// Writes the size text of a saved table and its NUL over the first 18 header bytes, and
// the stamp of the table after it; the rest of the header stays as the last load left it.
void StampHeader(char* header, std::uint64_t sum) {
  std::snprintf(header, 18, "nE=%2d,n_S=%2d,nV=%1d", EnergyPoints, ImpactPoints, TableValues);
  StampPairTable(header, 18, sum);
}

// A slave's warning reaches the master's terminal too (core/notice.h).
void WarnRebuilt(const char* reader, const std::string& path, const std::string& damage) {
  Notice("# Warning: " + std::string(reader) + ", " + path + " " + damage +
         ", the table is rebuilt\n");
}

std::uint64_t ValuesChecksum(const double* table) {
  return TableChecksum({table, std::size_t(PairTableValues)});
}

// Why the values of a table cannot be those of a collision, empty when they can: every
// value finite, the reserved ones 0, the cosine within [-1, 1], and the two final
// energies not negative and adding up to the projectile's energy.
std::string ImplausibleValues(const double* table) {
  constexpr double Balance = 1e-4;   // relative, as every table conserves energy
  constexpr double Rounding = 1e-6;  // relative, of the float values of the text form
  auto at = [](const char* what, int i, int j) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << what << " at E = " << EnergyGrid[i] << " eV, p = " << ImpactParameterGrid[j] << " A";
    return text.str();
  };
  for (int i = 0; i < EnergyPoints; ++i) {
    const double E = EnergyGrid[i];
    for (int j = 0; j < ImpactPoints; ++j) {
      const double* v = table + i * RowValues + j * TableValues;
      for (int q = 0; q < TableValues; ++q)
        if (!std::isfinite(v[q])) return at("a value that is not a finite number", i, j);
      if (v[5] != 0.0 || v[6] != 0.0) return at("reserved values that are not 0", i, j);
      if (!(std::fabs(v[2]) <= 1.0 + Rounding)) return at("a cosine outside [-1, 1]", i, j);
      if (!(v[3] >= 0.0 && v[4] >= 0.0)) return at("a negative energy", i, j);
      if (!(std::fabs(v[3] + v[4] - E) <= Balance * E))
        return at("final energies that do not add up to the projectile's", i, j);
    }
  }
  return "";
}

// The logarithms of the impact-parameter grid points, and for each run of four points
// from `first` on the inverse denominators of their Lagrange weights in log p.
struct LogImpactStencils {
  double LogP[ImpactPoints];
  double InverseDenominator[ImpactPoints - 3][4];
  LogImpactStencils() {
    for (int k = 0; k < ImpactPoints; ++k) LogP[k] = std::log(ImpactParameterGrid[k]);
    for (int first = 0; first + 4 <= ImpactPoints; ++first)
      for (int k = 0; k < 4; ++k) {
        double d = 1.0;
        for (int m = 0; m < 4; ++m)
          if (m != k) d *= LogP[first + k] - LogP[first + m];
        InverseDenominator[first][k] = 1.0 / d;
      }
  }
};
const LogImpactStencils Stencils;

// Between impact-parameter points the transfer falls by up to a factor of 2.5, far from
// linearly: a straight line between two points overestimates it by up to 70 % halfway,
// and the nuclear loss summed over the impact parameters by up to a quarter. Its
// logarithm is close to a cubic in the logarithm of the impact parameter, through the
// four points around the interval (1 % or better at the midpoints where the transfer is
// above 1e-4 of the energy). The recoil's cosine goes with the root of the transfer (as
// in any elastic collision), the projectile's energy with the sum of the two final
// energies, so that the momenta still balance the energies. The four transfers are
// interpolated in energy as the other values; where one is not positive (beyond the reach
// of the potential, or rounded to 0 in the text form) the values stay those of the
// straight line. `row` is energy row i, `low` and `high` the values on points j and
// j + 1 at the energy, `v` those at p, replaced.
HotPathHelper void FollowTransfer(const double* row, double t, int j, double p, const double* low,
                                  const double* high, double u, double* v) {
  const int first = std::clamp(j - 1, 0, ImpactPoints - 4);
  const double* at = row + first * TableValues + 4;  // q4 of the first point
  double logTransfer[4];
  for (int k = 0; k < 4; ++k) {
    const double* point = at + k * TableValues;
    const double transfer = point[0] + (point[RowValues] - point[0]) * t;
    if (!(transfer > 0.0)) return;
    logTransfer[k] = std::log(transfer);
  }
  const double x = std::log(p);
  const double* logP = Stencils.LogP + first;
  const double* inverse = Stencils.InverseDenominator[first];
  double logValue = 0.0;
  for (int k = 0; k < 4; ++k) {
    double w = inverse[k];
    for (int m = 0; m < 4; ++m)
      if (m != k) w *= x - logP[m];
    logValue += w * logTransfer[k];
  }
  const double transfer = std::exp(logValue);
  const double lowRatio = low[2] / std::sqrt(low[4]), highRatio = high[2] / std::sqrt(high[4]);
  v[2] = (lowRatio + (highRatio - lowRatio) * u) * std::sqrt(transfer);
  v[3] = low[3] + low[4] + (high[3] + high[4] - low[3] - low[4]) * u - transfer;
  v[4] = transfer;
}
}  // namespace

std::string TableFileName(int Z1, int Z2) {
  char letter;
  switch (PairPotentialCode(Z1, Z2)) {
    case PotentialCode::Specific:
      letter = 'S';
      break;
    case PotentialCode::ThomasFermi:
      letter = 'T';
      break;
    case PotentialCode::Moliere:
      letter = 'M';
      break;
    case PotentialCode::LenzJensen:
      letter = 'L';
      break;
    case PotentialCode::Bohr:
      letter = 'B';
      break;
    case PotentialCode::SpecificWithoutDerivative:
      letter = 'S';
      break;
    default:
      letter = 'Z';
      break;
  }
  char name[16];
  std::snprintf(name, sizeof name, "%cel%02d%02d.dat", letter, Z1, Z2);
  return name;
}

TBL::TBL() {
  std::memset(Header, '%', TableHeaderBytes);
  Header[TableHeaderBytes] = '\0';
}

std::unique_ptr<double[]>& TBL::Slot(int s1, int s2) {
  Assert(s1 >= 0 && s1 < N_ATOMS && s2 >= 0 && s2 < N_ATOMS);
  return Tab[s1][s2];
}

void TBL::LoadAll() {
  const int count = AtomSpeciesList.Count;
  Assert(count <= N_ATOMS);
  for (int s1 = 0; s1 < count; ++s1) {
    for (int s2 = 0; s2 < count; ++s2) {
      const std::string name = TableFileName(SpeciesNumber(s1 + 1).Z, SpeciesNumber(s2 + 1).Z);
      // A damaged table, or one computed by an earlier method, is rebuilt at once; a
      // missing one when a job first needs it.
      if (LoadEither(s1, s2, name, true) == TableRead::Rejected) Build(s1 + 1, s2 + 1, true);
    }
  }
}

TBL::TableRead TBL::LoadEither(int s1, int s2, const std::string& name, bool warn) {
  const TableRead binary = ReadBinary(s1, s2, name, warn);
  if (binary == TableRead::Loaded) return binary;
  const TableRead text = ReadASCII(s1, s2, name, warn);
  if (text == TableRead::Loaded) {
    SaveBinary(s1, s2, name);
    return text;
  }
  return binary == TableRead::Rejected || text == TableRead::Rejected ? TableRead::Rejected
                                                                      : TableRead::Missing;
}

bool TBL::Accept(const char* header, const double* table, const std::string& path,
                 const char* reader, bool warn) {
  std::string damage;
  const PairTableStamp stamp = ReadPairTableStamp(header, TableHeaderBytes);
  if (std::strncmp(header, "nE=72,", 6) != 0) {
    damage = "is damaged (it has no table header)";
  } else if (stamp.Method != PairTableMethod) {
    damage = "was computed by an earlier method";
  } else if (!stamp.HasSum || stamp.Sum != ValuesChecksum(table)) {
    damage = "is damaged (the checksum of its values does not match)";
  } else {
    const std::string implausible = ImplausibleValues(table);
    if (!implausible.empty()) damage = "is damaged (" + implausible + ")";
  }
  if (damage.empty()) return true;
  if (warn) WarnRebuilt(reader, path, damage);
  return false;
}

int TBL::LoadBinary(int s1, int s2, const std::string& name) {
  return ReadBinary(s1, s2, name, true) == TableRead::Loaded;
}

TBL::TableRead TBL::ReadBinary(int s1, int s2, const std::string& name, bool warn) {
  std::unique_ptr<double[]>& slot = Slot(s1, s2);
  const std::string path = TablePath("TABLES3DDIR", WithExtension(name, "lit"));
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return TableRead::Missing;
  std::unique_ptr<double[]> table = NewTable("\n# Error: TBL::LoadBinary, I Can't Allocate " +
                                             std::to_string(PairTableBytes) + " bytes !!\n");
  char header[TableHeaderBytes];
  in.read(header, TableHeaderBytes);
  in.read(reinterpret_cast<char*>(table.get()), PairTableBytes);
  const std::streamsize lastRead = in.gcount();
  // Only a file of exactly the header and one table is a table.
  if (!in || in.peek() != std::ifstream::traits_type::eof()) {
    if (warn) WarnRebuilt("TBL::LoadBinary", path, "is not a complete table");
    return TableRead::Rejected;
  }
  if (!Accept(header, table.get(), path, "TBL::LoadBinary", warn)) return TableRead::Rejected;
  std::memcpy(Header, header, TableHeaderBytes);
  slot = std::move(table);
  std::cerr << "# Found " << Terminal::Blue << path << " " << Terminal::Reset << "("
            << lastRead / PairTableBytes * 100 << "%) OK. \n";
  return TableRead::Loaded;
}

int TBL::LoadASCII(int s1, int s2, const std::string& name) {
  return ReadASCII(s1, s2, name, true) == TableRead::Loaded;
}

TBL::TableRead TBL::ReadASCII(int s1, int s2, const std::string& name, bool warn) {
  std::unique_ptr<double[]>& slot = Slot(s1, s2);
  slot.reset();
  const std::string path = TablePath("TABLES3DDIR", WithExtension(name, "dat"));
  std::ifstream in(path, std::ios::binary);
  in.imbue(std::locale::classic());
  if (!in.is_open()) return TableRead::Missing;
  std::unique_ptr<double[]> table = NewTable("\n# Error: TBL::LoadASCII, Can't allocate " +
                                             std::to_string(PairTableBytes) + " bytes !! \n\n");
  char header[TableHeaderBytes];
  in.read(header, TableHeaderBytes);
  for (int k = 0; k < PairTableValues && in; ++k) in >> table[k];
  if (!in) {
    if (warn) WarnRebuilt("TBL::LoadASCII", path, "is not a complete table");
    return TableRead::Rejected;
  }
  if (!Accept(header, table.get(), path, "TBL::LoadASCII", warn)) return TableRead::Rejected;
  std::memcpy(Header, header, TableHeaderBytes);
  slot = std::move(table);
  std::cerr << "# Found ... " << path << "\n";
  return TableRead::Loaded;
}

void TBL::SaveBinary(int s1, int s2, const std::string& name) {
  const double* table = Slot(s1, s2).get();
  Assert(table != nullptr);
  const std::string path = TablePath("TABLES3DDIR", WithExtension(name, "lit"));
  StampHeader(Header, ValuesChecksum(table));
  WriteTableCache(path, [this, table](std::ostream& out) {
    out.write(Header, TableHeaderBytes);
    out.write(reinterpret_cast<const char*>(table), PairTableBytes);
    return bool(out);
  });
}

void TBL::SaveASCII(int s1, int s2, const std::string& path) {
  const double* table = Slot(s1, s2).get();
  Assert(table != nullptr);
  std::ostringstream values;
  values.imbue(std::locale::classic());
  for (int point = 0; point < EnergyPoints * ImpactPoints; ++point) {
    for (int q = 0; q < TableValues; ++q) values << table[point * TableValues + q] << ' ';
    values << '\n';
  }
  const std::string text = values.str();
  StampHeader(Header, ChecksumOfTableText(text));
  WriteTableCache(path, [this, &text](std::ostream& out) {
    out.write(Header, TableHeaderBytes);
    out << text;
    return bool(out);
  });
}

void TBL::Generate(int s1, int s2) { Build(s1, s2, false); }

void TBL::Build(int s1, int s2, bool warned) {
  const AtomSpecies& projectile = SpeciesNumber(s1);
  const AtomSpecies& target = SpeciesNumber(s2);
  const std::string name = TableFileName(projectile.Z, target.Z);
  const std::string path = TablePath("TABLES3DDIR", name);
  // One process of those sharing the table directory computes the table; the others
  // wait for it and read the finished files.
  LoadOrBuildCache(
      path,
      [&](bool warn) {
        if (warn && warned) return false;  // the caller has just looked, with its warning
        return LoadEither(s1 - 1, s2 - 1, name, warn) == TableRead::Loaded;
      },
      [&] {
        std::cerr << "# Generating nuclear stopping table " + name + "\n";
        std::cerr << "# Z1 = " << projectile.Z << ",Z2 = " << target.Z << ",W1 = " << projectile.W
                  << ",W2 = " << target.W << "\n";
        TableCalculator.Init(projectile.Z, target.Z, projectile.W, target.W, EnergyPoints);
        TableCalculator.ComputeTable();
        std::cerr << "\n";
        TableCalculator.SAVE_ASCII(path, EnergyPoints);
        if (LoadASCII(s1 - 1, s2 - 1, name) == 0)
          Fatal(ExitStatus::BadArgumentOrUnreadableFile,
                "# Error: TBL::Generate, I can't read back the table " + path + "\n");
        // The unformatted form is replaced too, so that no damaged one stays behind.
        SaveBinary(s1 - 1, s2 - 1, name);
      });
}

HotPath void TBL::Lookup(int s1, int s2, double E, double p, double& q0, double& q1, double& q2,
                         double& q3, double& q4, double& q5, double& q6) {
  const double* table = Slot(s1 - 1, s2 - 1).get();
  if (!table) {
    Generate(s1, s2);
    table = Slot(s1 - 1, s2 - 1).get();
  }
  const int i = GridIndex(EnergyGrid, E);
  const int j = GridIndex(ImpactParameterGrid, p);
  if (i > EnergyPoints - 2 || j > ImpactPoints - 2) {
    std::ostringstream message;
    message.imbue(std::locale::classic());
    message << "# Error: Maximum energy tabulated reached\n"
            << "# E= " << E << " eV, p=" << p << " angstroms\n"
            << "# nE= " << i << ", np=" << j << "\n";
    Fatal(ExitStatus::BeyondNuclearTables, message.str());
  }
  const double t = (E - EnergyGrid[i]) / (EnergyGrid[i + 1] - EnergyGrid[i]);
  const double u =
      (p - ImpactParameterGrid[j]) / (ImpactParameterGrid[j + 1] - ImpactParameterGrid[j]);
  const double* a = table + i * RowValues + j * TableValues;  // (i, j)
  const double* b = a + RowValues;                            // (i + 1, j)
  double low[5], high[5], v[5];  // at the energy, on the points j and j + 1
  for (int q = 0; q < 5; ++q) {
    low[q] = a[q] + (b[q] - a[q]) * t;
    high[q] = a[q + TableValues] + (b[q + TableValues] - a[q + TableValues]) * t;
    v[q] = low[q] + (high[q] - low[q]) * u;
  }
  if (u > 0.0) FollowTransfer(table + i * RowValues, t, j, p, low, high, u, v);
  q0 = v[0] <= 0.0 ? v[0] : 0.0;
  q1 = v[1];
  q2 = v[2];
  q3 = v[3] > E ? E : (v[3] < 0.0 ? 0.0 : v[3]);
  q4 = v[4] >= 0.0 ? v[4] : 0.0;
  q5 = q6 = 0.0;
}
