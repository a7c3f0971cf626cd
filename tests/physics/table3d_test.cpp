#include "physics/table3d.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale>
#include <sstream>
#include <string>

#include "config/parameters.h"
#include "physics/nuclear_support.h"
#include "physics/tablecalc.h"

namespace {

using Values = std::function<double(int i, int j, int q)>;

// A text table: a header of 200 bytes and the numbers in block order, 17 digits each.
std::string TextTable(const Values& value) {
  std::ostringstream text;
  text << std::string(199, '#') << '\n';
  text.precision(17);
  for (int i = 0; i < EnergyPoints; ++i)
    for (int j = 0; j < ImpactPoints; ++j) {
      for (int q = 0; q < TableValues; ++q) text << value(i, j, q) << ' ';
      text << '\n';
    }
  return text.str();
}

std::unique_ptr<double[]> Block(const Values& value) {
  std::unique_ptr<double[]> block(new double[PairTableValues]);
  for (int i = 0; i < EnergyPoints; ++i)
    for (int j = 0; j < ImpactPoints; ++j)
      for (int q = 0; q < TableValues; ++q) block[210 * i + 7 * j + q] = value(i, j, q);
  return block;
}

// Bilinear in energy and impact parameter, so that the lookup reproduces it anywhere,
// and within every clamp: q0 negative, q3 within [0, E], q4 positive.
double Bilinear(int q, double E, double p) {
  switch (q) {
    case 0: return -1.0 - 0.001 * E - 0.5 * p - 1e-4 * E * p;
    case 1: return 2.0 + 0.002 * E - 0.25 * p + 3e-4 * E * p;
    case 2: return 0.5 - 0.1 * p + 1e-5 * E * p;
    case 3: return 0.5 * E + 0.01 * E * p;
    case 4: return 1.0 + 0.3 * E + 0.001 * E * p;
    default: return 0.0;
  }
}

struct Lookup7 {
  double q[7];
};

Lookup7 Look(TBL& store, double E, double p) {
  Lookup7 r;
  store.Lookup(1, 2, E, p, r.q[0], r.q[1], r.q[2], r.q[3], r.q[4], r.q[5], r.q[6]);
  return r;
}

// The size text of a saved header, its NUL, and the filler characters after it.
std::string SizeHeader(int fillers, char filler = '%') {
  std::string header = "nE=72,n_S=30,nV=7";
  header += '\0';
  return header + std::string(fillers, filler);
}

using TableStoreTest = NuclearTableTest;

}  // namespace

TEST_F(TableStoreTest, FileNamesFollowThePotentialCodeOfTheOrderedPair) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "Zel0514.dat"}, {1, "Sel0514.dat"}, {2, "Tel0514.dat"}, {3, "Mel0514.dat"},
               {4, "Lel0514.dat"}, {5, "Bel0514.dat"}, {6, "Sel0514.dat"}, {7, "Zel0514.dat"},
               {-2, "Zel0514.dat"}};
  for (const auto& c : cases) {
    SpecificPotentialTable[5][14] = c.code;
    EXPECT_EQ(TableFileName(5, 14), c.name) << c.code;
    EXPECT_EQ(TableFileName(14, 5), "Zel1405.dat") << c.code;
  }
  EXPECT_EQ(TableFileName(1, 99), "Zel0199.dat");
}

TEST_F(TableStoreTest, LoadAllReadsTextTablesOnceAndWritesTheirUnformattedForm) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  SpecificPotentialTable[14][5] = 1;
  const char* names[] = {"Zel0505.dat", "Zel0514.dat", "Sel1405.dat", "Zel1414.dat"};
  for (int k = 0; k < 4; ++k)
    WriteFile(Dir() + names[k], TextTable([k](int i, int j, int q) { return 1000 * k + i + j + q; }));
  TBL store;
  testing::internal::CaptureStderr();
  store.LoadAll();
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("# Found ... " + Dir() + "Sel1405.dat\n"), std::string::npos) << first;
  EXPECT_EQ(Listing(),
            "Sel1405.dat Sel1405.lit Zel0505.dat Zel0505.lit Zel0514.dat Zel0514.lit "
            "Zel1414.dat Zel1414.lit");
  EXPECT_EQ(store.Tab[1][0][0], 2000);             // Sel1405.dat at i = j = q = 0
  EXPECT_EQ(store.Tab[0][1][210 + 7 + 1], 1003);   // Zel0514.dat at i = j = q = 1
  EXPECT_EQ(store.Tab[1][1][210 * 71 + 7 * 29 + 6], 3106);

  TBL again;
  testing::internal::CaptureStderr();
  again.LoadAll();
  const std::string second = testing::internal::GetCapturedStderr();
  EXPECT_NE(second.find("# Found \x1b[34m" + Dir() + "Zel1414.lit \x1b[0m(100%) OK. \n"),
            std::string::npos)
      << second;
  for (int s1 = 0; s1 < 2; ++s1)
    for (int s2 = 0; s2 < 2; ++s2)
      for (int k = 0; k < PairTableValues; ++k)
        ASSERT_EQ(again.Tab[s1][s2][k], store.Tab[s1][s2][k]) << s1 << s2 << k;
}

TEST_F(TableStoreTest, PairsFoundInNeitherFormStayEmpty) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  WriteFile(Dir() + "Zel0514.dat", TextTable([](int, int, int) { return 1.0; }));
  TBL store;
  store.LoadAll();
  EXPECT_EQ(store.Tab[0][0], nullptr);
  EXPECT_NE(store.Tab[0][1], nullptr);
  EXPECT_EQ(store.Tab[1][0], nullptr);
  EXPECT_EQ(Listing(), "Zel0514.dat Zel0514.lit");
}

TEST_F(TableStoreTest, UnformattedHeaderKeepsTheTailOfTheLastHeaderRead) {
  TBL fresh;
  fresh.Tab[0][0] = Block([](int, int, int) { return 0.0; });
  fresh.SaveBinary(0, 0, "Zel0505.dat");
  EXPECT_EQ(ReadFile(Dir() + "Zel0505.lit").substr(0, 200), SizeHeader(182));

  TableCalculator.Init(5, 14, 10.811, 28.0855, 72);
  TableCalculator.SAVE_ASCII(Dir() + "Zel0514.dat", 72);
  TBL store;
  ASSERT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 1);
  store.SaveBinary(0, 1, "Zel0514.dat");
  const std::string lit = ReadFile(Dir() + "Zel0514.lit");
  ASSERT_EQ(lit.size(), 121160u);
  EXPECT_EQ(lit.substr(0, 200), SizeHeader(181) + "\n");
  EXPECT_EQ(std::string(store.Header, 200), SizeHeader(181) + "\n");
  EXPECT_EQ(store.Header[200], '\0');
}

TEST_F(TableStoreTest, TextToUnformattedRoundTripIsExact) {
  const Values value = [](int i, int j, int q) {
    return std::sin(i * 7.1 + j * 0.3 + q) * std::pow(10.0, (i + q) % 9 - 4) / 3.0;
  };
  WriteFile(Dir() + "Zel0514.dat", TextTable(value));
  TBL text;
  ASSERT_EQ(text.LoadASCII(0, 1, "Zel0514.dat"), 1);
  const std::unique_ptr<double[]> expected = Block(value);
  for (int k = 0; k < PairTableValues; ++k) ASSERT_EQ(text.Tab[0][1][k], expected[k]) << k;
  text.SaveBinary(0, 1, "Zel0514.dat");
  TBL binary;
  ASSERT_EQ(binary.LoadBinary(3, 4, "Zel0514.dat"), 1);
  EXPECT_EQ(std::memcmp(binary.Tab[3][4].get(), expected.get(), PairTableBytes), 0);

  // The text form written back holds the same table to 6 significant digits, under the
  // tail of the header read last.
  text.SaveASCII(0, 1, Dir() + "Zel0101.dat");
  TBL copy;
  ASSERT_EQ(copy.LoadASCII(0, 0, "Zel0101.dat"), 1);
  for (int k = 0; k < PairTableValues; ++k)
    ASSERT_NEAR(copy.Tab[0][0][k], expected[k], 5e-6 * std::fabs(expected[k])) << k;
  EXPECT_EQ(ReadFile(Dir() + "Zel0101.dat").substr(0, 200), SizeHeader(181, '#') + "\n");
}

// Table files are shared between processes and machines: their numbers do not follow
// the process's locale.
TEST_F(TableStoreTest, TextTablesIgnoreTheGlobalLocale) {
  struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  TableCalculator.Init(5, 14, 10.811, 28.0855, 72);
  TableCalculator.Table[3] = 2.5f;
  TableCalculator.SAVE_ASCII(Dir() + "Zel0514.dat", 72);
  TBL store;
  const int loaded = store.LoadASCII(0, 1, "Zel0514.dat");
  if (loaded) store.SaveASCII(0, 1, Dir() + "Zel0101.dat");
  std::locale::global(previous);
  ASSERT_EQ(loaded, 1);
  EXPECT_EQ(store.Tab[0][1][3], 2.5);
  EXPECT_EQ(ReadFile(Dir() + "Zel0514.dat").substr(200, 31), "       1.000000        1.000000");
  EXPECT_EQ(ReadFile(Dir() + "Zel0101.dat").substr(200, 16), "1 1 1 2.5 1 1 1 ");
}

TEST_F(TableStoreTest, IncompleteFilesAreReportedAndTheNextFormIsTried) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  const std::string good = TextTable([](int i, int j, int q) { return i + 0.5 * j + 0.25 * q; });
  WriteFile(Dir() + "Zel0514.dat", good);
  TBL reference;
  ASSERT_EQ(reference.LoadASCII(0, 1, "Zel0514.dat"), 1);
  reference.SaveBinary(0, 1, "Zel0514.dat");
  const std::string lit = ReadFile(Dir() + "Zel0514.lit");

  const struct {
    const char* what;
    std::string litBytes;
    std::string textBytes;
  } cases[] = {
      {"short .lit", lit.substr(0, lit.size() - 1), good},
      {"long .lit", lit + "x", good},
      {"header only", lit.substr(0, 200), good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Dir() + "Zel0514.lit", c.litBytes);
    WriteFile(Dir() + "Zel0514.dat", c.textBytes);
    TBL store;
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.LoadBinary(0, 1, "Zel0514.dat"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "# Warning: TBL::LoadBinary, " + Dir() + "Zel0514.lit is not a complete table"),
              std::string::npos);
    EXPECT_EQ(store.Tab[0][1], nullptr);
    // At start-up the text form replaces the broken unformatted one.
    store.LoadAll();
    EXPECT_EQ(ReadFile(Dir() + "Zel0514.lit"), lit);
  }

  std::string truncated = good.substr(0, good.rfind(' ', good.size() - 3));
  std::string garbled = good;
  garbled[garbled.size() / 2] = 'x';
  for (const std::string& text : {truncated, garbled, good.substr(0, 150)}) {
    WriteFile(Dir() + "Zel0514.dat", text);
    TBL store;
    store.Tab[0][1] = Block([](int, int, int) { return 1.0; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "# Warning: TBL::LoadASCII, " + Dir() + "Zel0514.dat is not a complete table"),
              std::string::npos);
    EXPECT_EQ(store.Tab[0][1], nullptr);
  }
}

TEST_F(TableStoreTest, MissingFilesAreNoError) {
  TBL store;
  store.Tab[0][1] = Block([](int, int, int) { return 1.0; });
  EXPECT_EQ(store.LoadBinary(0, 1, "Zel0514.dat"), 0);
  EXPECT_NE(store.Tab[0][1], nullptr);  // a missing unformatted file changes nothing
  EXPECT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 0);
  EXPECT_EQ(store.Tab[0][1], nullptr);
}

TEST_F(TableStoreTest, UnwritableFilesEndWithStatus301) {
  setenv("TABLES3DDIR", (Dir() + "missing/").c_str(), 1);
  TBL store;
  store.Tab[0][1] = Block([](int, int, int) { return 1.0; });
  EXPECT_EXIT(store.SaveBinary(0, 1, "Zel0514.dat"), ::testing::ExitedWithCode(301 % 256),
              "^# Error: TBL::SaveBinary\n$");
  EXPECT_EXIT(store.SaveASCII(0, 1, Dir() + "missing/Zel0514.dat"),
              ::testing::ExitedWithCode(301 % 256), "^# Error: TBL::SaveASCII\n$");
}

TEST_F(TableStoreTest, LookupInterpolatesBilinearly) {
  TBL store;
  store.Tab[0][1] = Block([](int i, int j, int q) {
    return Bilinear(q, EnergyGrid[i], ImpactParameterGrid[j]);
  });
  // Inside cells, at grid points, and below the first points (linear extrapolation).
  for (double E : {10.0, 11.0, 333.3, 20085.46611, 1e5, 8.2e6, 5.0})
    for (double p : {0.0005, 0.0007, 0.25, 1.0, 4.999, 0.0001}) {
      SCOPED_TRACE("E=" + std::to_string(E) + " p=" + std::to_string(p));
      const Lookup7 r = Look(store, E, p);
      for (int q = 0; q < 5; ++q)
        EXPECT_NEAR(r.q[q], Bilinear(q, E, p), 1e-9 * (1 + std::fabs(Bilinear(q, E, p)))) << q;
      EXPECT_EQ(r.q[5], 0.0);
      EXPECT_EQ(r.q[6], 0.0);
    }
  // A grid energy gives that row's values exactly (t = 0); likewise a grid impact
  // parameter.
  const Lookup7 exact = Look(store, EnergyGrid[40], ImpactParameterGrid[7]);
  for (int q = 0; q < 5; ++q) EXPECT_EQ(exact.q[q], store.Tab[0][1][210 * 40 + 7 * 7 + q]);
}

TEST_F(TableStoreTest, LookupClampsItsValues) {
  const struct {
    double q0, q1, q2, q3, q4;
    double E;
    double expected[5];
  } cases[] = {
      {2.0, -3.0, 1.5, 1e9, -3.0, 100.0, {0.0, -3.0, 1.5, 100.0, 0.0}},
      {-2.0, 3.0, -1.5, -5.0, 4.0, 100.0, {-2.0, 3.0, -1.5, 0.0, 4.0}},
      {0.0, 0.0, 0.0, 50.0, 0.0, 100.0, {0.0, 0.0, 0.0, 50.0, 0.0}},
  };
  for (const auto& c : cases) {
    TBL store;
    const double constant[7] = {c.q0, c.q1, c.q2, c.q3, c.q4, 7.0, -7.0};
    store.Tab[0][1] = Block([&constant](int, int, int q) { return constant[q]; });
    const Lookup7 r = Look(store, c.E, 1.1);
    for (int q = 0; q < 5; ++q) EXPECT_EQ(r.q[q], c.expected[q]) << q;
    EXPECT_EQ(r.q[5], 0.0);
    EXPECT_EQ(r.q[6], 0.0);
  }
}

TEST_F(TableStoreTest, LookupBeyondTheTablesEndsWithStatus407) {
  TBL store;
  store.Tab[0][1] = Block([](int, int, int) { return 1.0; });
  const struct {
    double E, p;
    const char* message;
  } cases[] = {
      {8254041.852, 1.0,
       "^# Error: Maximum energy tabulated reached\n# E= 8\\.25404e\\+06 eV, p=1 angstroms\n"
       "# nE= 71, np=13\n$"},
      {1e9, 0.3, "# E= 1e\\+09 eV, p=0\\.3 angstroms\n# nE= 71, np=9\n$"},
      {1000.0, 5.0, "# E= 1000 eV, p=5 angstroms\n# nE= 24, np=29\n$"},
      {10.0, 12.5, "# E= 10 eV, p=12\\.5 angstroms\n# nE= 0, np=29\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(Look(store, c.E, c.p), ::testing::ExitedWithCode(407 % 256), c.message);
  }
  EXPECT_EQ(Look(store, 8254041.0, 4.999).q[3], 1.0);
}

// Several slaves that need the same missing pair at once all generate it; each writes
// its text table under a temporary name and renames it into place, so the directory
// ends with one complete table and no partial file.
TEST_F(TableStoreTest, ConcurrentGenerationLeavesOneCompleteTable) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  constexpr int Processes = 3;
  pid_t children[Processes];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TBL store;
      const Lookup7 r = Look(store, 1000.0, 1.0);
      // Energy is shared between the two atoms; the table is the one just generated.
      _exit(std::fabs(r.q[3] + r.q[4] - 1000.0) < 1.0 && r.q[4] > 0.0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Listing(), "Zel0514.dat");
  TBL store;
  ASSERT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 1);
  std::string header = "nE=72,nS=30,nV=7";
  header += '\0';
  EXPECT_EQ(std::string(store.Header, 200), header + std::string(182, '%') + "\n");
  // Head-on at 1 keV the recoil takes nearly the kinematic maximum.
  const double maximum = 4 * 10.811 * 28.0855 / ((10.811 + 28.0855) * (10.811 + 28.0855)) * 1000.0;
  EXPECT_NEAR(store.Tab[0][1][210 * 24 + 0 + 4], maximum, 1e-3 * maximum);
}
