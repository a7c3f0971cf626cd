#include "physics/tablecalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/parameters.h"
#include "core/checksum.h"
#include "physics/nuclear_support.h"
#include "physics/pair_table_stamp.h"
#include "physics/table3d.h"

namespace {

struct Pair {
  const char* name;
  int Z1;
  double M1;
  int Z2;
  double M2;
};

const Pair Pairs[] = {
    {"B on Si", 5, 10.811, 14, 28.0855},    {"Si on B", 14, 28.0855, 5, 10.811},
    {"H on Si", 1, 1.008, 14, 28.0855},     {"As on Si", 33, 74.9216, 14, 28.0855},
    {"Si on Si", 14, 28.0855, 14, 28.0855},
};

constexpr double AtomicMassUnit = 1.672623e-27;  // kg
constexpr double EV = 1.60217733e-19;            // J

// The largest energy the target atom can take from a projectile of energy E: both atoms
// leave along the incoming axis, 4 M1 M2 / (M1 + M2)^2 E.
double KinematicMaximum(double M1, double M2, double E) {
  return 4.0 * M1 * M2 / ((M1 + M2) * (M1 + M2)) * E;
}
double KinematicMaximum(const Pair& pair, double E) {
  return KinematicMaximum(pair.M1, pair.M2, E);
}

using TableCalculatorTest = NuclearTableTest;

}  // namespace

// Energy and momentum are conserved: the final energies add up to E (the pair starts
// beyond the range of the force), the energy transferred never exceeds the kinematic
// maximum, and the total momentum stays that of the projectile. The MeV collisions at
// the smallest impact parameters come closer than the longest step.
TEST_F(TableCalculatorTest, ConservesEnergyAndMomentum) {
  const struct {
    Pair pair;
    std::initializer_list<double> energies;
  } cases[] = {
      {Pairs[0], {10.0, 1e3, 1e5, 1e6, 4641588.834, 8e6}},
      {Pairs[1], {10.0, 1e3, 1e5, 1e6, 8e6}},
      {Pairs[2], {10.0, 1e3, 1e4, 8e6}},
      {Pairs[3], {10.0, 1e3, 1e5, 1e6, 8e6}},
      {Pairs[4], {10.0, 1e3, 1e5, 1e6, 8e6}},
  };
  for (const auto& c : cases) {
    const Pair& pair = c.pair;
    TableCalculator.Init(pair.Z1, pair.Z2, pair.M1, pair.M2, 1);
    for (double E : c.energies) {
      for (double p : {0.0, 0.0005, 0.001, 0.01, 0.1, 0.5, 1.0, 2.0, 4.0, 4.995}) {
        SCOPED_TRACE(std::string(pair.name) + " E=" + std::to_string(E) +
                     " p=" + std::to_string(p));
        const CollisionOutcome o = TableCalculator.Collide(E, p, 0, 0, 0);
        EXPECT_NEAR(o.Q3 + o.Q4, E, 1e-6 * E);
        EXPECT_LE(o.Q4, KinematicMaximum(pair, E) * (1 + 1e-7));
        EXPECT_GE(o.Q3, 0.0);
        const Vector momentum =
            TableCalculator.V1 * TableCalculator.M1 + TableCalculator.V2 * TableCalculator.M2;
        const double incoming = std::sqrt(2 * pair.M1 * AtomicMassUnit * E * EV);
        EXPECT_NEAR(momentum.x, incoming, 1e-9 * incoming);
        EXPECT_NEAR(momentum.y, 0.0, 1e-9 * incoming);
        EXPECT_NEAR(momentum.z, 0.0, 1e-9 * incoming);
      }
    }
  }
}

// Every point of whole tables, as stored (floats), for the light, equal and heavy pairs
// under every analytic screening: q3 + q4 = E within 1e-4, and q4 not above the
// kinematic maximum beyond the rounding of a float.
struct TableCase {
  Pair pair;
  int code;
};

void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.pair.name << ", potential code " << c.code;
}

class WholeTableTest : public NuclearTableTest, public ::testing::WithParamInterface<TableCase> {};

// The tables as the store computes, writes and reads them back, in the test's own table
// directory: a shared one may hold a table of the same atomic numbers computed for other
// masses, which conserves energy for those masses only.
TEST_P(WholeTableTest, EveryPointConservesEnergy) {
  const auto [pair, code] = GetParam();
  if (pair.Z1 == pair.Z2)
    SetSpecies({{"A", pair.Z1, pair.M1}});
  else
    SetSpecies({{"A", pair.Z1, pair.M1}, {"B", pair.Z2, pair.M2}});
  SpecificPotentialTable[pair.Z1][pair.Z2] = code;
  const int s2 = pair.Z1 == pair.Z2 ? 1 : 2;
  TBL store;
  testing::internal::CaptureStderr();  // the table's progress lines
  store.LoadAll();
  if (!store.Tab[0][s2 - 1]) store.Generate(1, s2);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(store.Tab[0][s2 - 1], nullptr);
  ExpectConservingTable(store.Tab[0][s2 - 1].get(), pair.M1, pair.M2);
}

const TableCase WholeTables[] = {
    {Pairs[0], 0}, {Pairs[0], 2}, {Pairs[0], 3}, {Pairs[0], 4}, {Pairs[0], 5},
    {Pairs[4], 0}, {Pairs[4], 2}, {Pairs[4], 3}, {Pairs[4], 4}, {Pairs[4], 5},
    {Pairs[3], 0}, {Pairs[3], 2}, {Pairs[3], 3}, {Pairs[3], 4}, {Pairs[3], 5},
    {Pairs[1], 0}, {Pairs[1], 2}, {Pairs[1], 3}, {Pairs[1], 4}, {Pairs[1], 5},
};

INSTANTIATE_TEST_SUITE_P(PairsAndScreenings, WholeTableTest, ::testing::ValuesIn(WholeTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           std::string name = info.param.pair.name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name + "Code" + std::to_string(info.param.code);
                         });

TEST_F(TableCalculatorTest, HeadOnAndGrazingLimits) {
  for (const Pair& pair : Pairs) {
    SCOPED_TRACE(pair.name);
    TableCalculator.Init(pair.Z1, pair.Z2, pair.M1, pair.M2, 1);
    const double E = 1000.0;
    const CollisionOutcome headOn = TableCalculator.Collide(E, 0.0005, 0, 0, 0);
    EXPECT_NEAR(headOn.Q4, KinematicMaximum(pair, E), 1e-3 * E);
    EXPECT_NEAR(headOn.Q2, 1.0, 1e-4);  // the recoil leaves straight ahead
    EXPECT_LT(headOn.Q0, 0.0);          // the turning point lies before the target atom
    const CollisionOutcome grazing = TableCalculator.Collide(E, 4.0, 0, 0, 0);
    EXPECT_LT(grazing.Q4, 1e-3 * E);
    EXPECT_NEAR(grazing.CosDeflection, 1.0, 1e-4);
    EXPECT_NEAR(std::fabs(grazing.Q2), 0.0, 0.1);  // the recoil is pushed sideways
  }
  // A light projectile on a heavy atom bounces back head-on.
  TableCalculator.Init(1, 14, 1.008, 28.0855, 1);
  EXPECT_LT(TableCalculator.Collide(1000.0, 0.0005, 0, 0, 0).CosDeflection, -0.999);
}

TEST_F(TableCalculatorTest, FiveAngstromsGiveNoDeflection) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  for (double E : {10.0, 1e4, 8e6}) {
    const CollisionOutcome o = TableCalculator.Collide(E, 5.0, 0, 0, 0);
    EXPECT_EQ(o.Q0, 0.0);
    EXPECT_EQ(o.Q1, 0.0);
    EXPECT_EQ(o.Q2, 0.0);
    EXPECT_EQ(o.Q4, 0.0);
    EXPECT_EQ(o.CosDeflection, 1.0);
    EXPECT_NEAR(o.Q3, E, 1e-12 * E);
    EXPECT_EQ(o.Q5, 0.0);
    EXPECT_EQ(o.Q6, 0.0);
  }
}

TEST_F(TableCalculatorTest, RowsFillTheirGridPoints) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, 3);
  for (int q = 0; q < 3 * RowValues; ++q) ASSERT_EQ(TableCalculator.Table[q], 1.0f) << q;
  TableCalculator.ComputeIndex(1);
  const float* row = TableCalculator.Table.get() + RowValues;
  for (int j = 0; j < ImpactPoints; ++j) {
    SCOPED_TRACE(j);
    const CollisionOutcome o =
        TableCalculator.Collide(EnergyGrid[1], ImpactParameterGrid[j], 0, 0, 0);
    EXPECT_EQ(row[7 * j + 0], float(o.Q0));
    EXPECT_EQ(row[7 * j + 1], float(o.Q1));
    EXPECT_EQ(row[7 * j + 2], float(o.Q2));
    EXPECT_EQ(row[7 * j + 3], float(o.Q3));
    EXPECT_EQ(row[7 * j + 4], float(o.Q4));
    EXPECT_EQ(row[7 * j + 5], 0.0f);
    EXPECT_EQ(row[7 * j + 6], 0.0f);
  }
  EXPECT_EQ(TableCalculator.Table[0], 1.0f);              // row 0 untouched
  EXPECT_EQ(TableCalculator.Table[2 * RowValues], 1.0f);  // row 2 untouched
}

TEST_F(TableCalculatorTest, PotentialCodeOfThePairSelectsTheScreening) {
  SpecificPotentialTable[5][14] = 5;
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  const double a = TableCalculator.Screening.ScreeningLength;
  EXPECT_NEAR(TableCalculator.Screening.Phi[100], std::exp(-0.5 / a), 1e-15);
  const double bohr = TableCalculator.Collide(1000.0, 0.3, 0, 0, 0).Q4;
  SpecificPotentialTable[5][14] = 0;
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  EXPECT_NE(TableCalculator.Collide(1000.0, 0.3, 0, 0, 0).Q4, bohr);
}

// The rows computed on every core are those of the rows computed one by one, bit for bit.
TEST_F(TableCalculatorTest, TheTableOnAllCoresIsTheTableOfSingleRows) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, EnergyPoints);
  testing::internal::CaptureStderr();
  TableCalculator.ComputeTable();
  const std::string progress = testing::internal::GetCapturedStderr();
  const std::vector<float> parallel(TableCalculator.Table.get(),
                                    TableCalculator.Table.get() + PairTableValues);
  TableCalculator.Init(5, 14, 10.811, 28.0855, EnergyPoints);
  testing::internal::CaptureStderr();
  for (int i = 0; i < EnergyPoints; ++i) TableCalculator.ComputeIndex(i);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(parallel.data(), TableCalculator.Table.get(), PairTableValues * 4), 0);
  for (int i = 0; i < EnergyPoints; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "# Index %3d/%3d calculated in ", i, EnergyPoints - 1);
    EXPECT_NE(progress.find(line), std::string::npos) << i;
  }
}

// The header holds the size text, the method and the checksum of the values as a reader
// parses them; every line holds one point in fixed fields.
TEST_F(TableCalculatorTest, TextTableHeaderAndLines) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, 72);
  TableCalculator.Table[0] = 1e-7f;
  TableCalculator.Table[1] = -3e-7f;
  TableCalculator.Table[2] = 123456.5f;
  const std::string path = Dir() + "table.dat";
  TableCalculator.SAVE_ASCII(path, 72);
  const std::string text = ReadFile(path);

  std::istringstream numbers(text.substr(200));
  numbers.imbue(std::locale::classic());
  std::vector<double> values;
  for (double v; numbers >> v;) values.push_back(v);
  ASSERT_EQ(values.size(), std::size_t(PairTableValues));
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016" PRIx64, TableChecksum(values));
  std::string header = "nE=72,nS=30,nV=7";
  header += '\0';
  header += std::string("method=") + PairTableMethod + ";sum=" + sum + ";";
  header += '\0';
  header += std::string(199 - header.size(), '%') + "\n";
  ASSERT_EQ(header.size(), 200u);
  EXPECT_EQ(text.substr(0, 200), header);

  std::istringstream lines(text.substr(200));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.size(), 111u) << count;
    ++count;
  }
  EXPECT_EQ(count, 72 * 30);
  std::getline(std::istringstream(text.substr(200)), line);
  EXPECT_EQ(line,
            "       0.000000       -0.000000   123456.500000        1.000000        1.000000"
            "        1.000000        1.000000");
  EXPECT_EQ(Listing(), "table.dat");
}

TEST_F(TableCalculatorTest, UnwritableTablesEndWithStatus301) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  EXPECT_EXIT(
      TableCalculator.SAVE_ASCII(Dir() + "missing/table.dat", 1),
      ::testing::ExitedWithCode(301 % 256),
      "^# Error: cannot write the table .*missing/table\\.dat: No such file or directory\n$");
  EXPECT_EXIT(
      TableCalculator.SAVE_BINARY(Dir() + "missing/table.bin", 1),
      ::testing::ExitedWithCode(301 % 256),
      "^# Error: cannot write the table .*missing/table\\.bin: No such file or directory\n$");
}

TEST_F(TableCalculatorTest, BinaryTableHoldsTheFloatRows) {
  TableCalculator.Init(5, 14, 10.811, 28.0855, 2);
  TableCalculator.Table[RowValues + 3] = 42.25f;
  const std::string path = Dir() + "table.bin";
  TableCalculator.SAVE_BINARY(path, 2);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 200u + 2 * RowValues * 4);
  EXPECT_EQ(std::string(bytes.c_str()), "nE= 2,nS=30,nV=7");
  float value;
  std::memcpy(&value, bytes.data() + 200 + 4 * (RowValues + 3), 4);
  EXPECT_EQ(value, 42.25f);
}

// Specific screenings of the pair, rows r, Phi, dPhi/dr every 0.05 A up to 6 A.
void WriteScreening(const std::string& path, double (*phi)(double), double (*dphi)(double)) {
  std::ostringstream rows;
  rows.precision(17);
  for (int k = 0; k <= 120; ++k) {
    const double r = 0.05 * k;
    rows << r << ' ' << phi(r) << ' ' << dphi(r) << '\n';
  }
  WriteFile(path, rows.str());
}

// A deeply attractive well (Phi = 0.1 r^2: a constant pull towards the target atom, 3.5 keV
// deep at the edge of the force's range) does not trap a 10 eV projectile that starts
// outside that range: it leaves with its energy.
TEST_F(TableCalculatorTest, AnAttractiveWellGivesBackTheEnergy) {
  WriteScreening(
      Dir() + "ssf0514.dat", [](double r) { return 0.1 * r * r; },
      [](double r) { return 0.2 * r; });
  SpecificPotentialTable[5][14] = 1;
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  for (double p : {0.5, 1.5, 3.0}) {
    const CollisionOutcome o = TableCalculator.Collide(10.0, p, 0, 0, 0);
    EXPECT_NEAR(o.Q3 + o.Q4, 10.0, 1e-3) << p;
  }
}

// A screening whose force overflows breaks the motion down (non-finite positions never
// separate): the bounded integration ends the process with a message naming the
// collision instead of running for ever.
TEST_F(TableCalculatorTest, ABrokenCollisionEndsWithAMessage) {
  WriteScreening(
      Dir() + "ssf0514.dat", [](double) { return 1e300; }, [](double) { return 0.0; });
  SpecificPotentialTable[5][14] = 1;
  TableCalculator.Init(5, 14, 10.811, 28.0855, 1);
  EXPECT_EXIT(TableCalculator.Collide(10.0, 0.5, 0, 0, 0), ::testing::ExitedWithCode(300 % 256),
              "^# Error: TC::Integrate, the collision of Z1 = 5 and Z2 = 14 at E = 10 eV, "
              "p = 0\\.5 A does not end after 10000000 steps\n$");
}
