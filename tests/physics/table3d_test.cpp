#include "physics/table3d.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/parameters.h"
#include "core/checksum.h"
#include "physics/nuclear_support.h"
#include "physics/pair_table_stamp.h"
#include "physics/tablecalc.h"

namespace {

using Values = std::function<double(int i, int j, int q)>;

// Values a collision could give: the two energies share the projectile's, the cosine
// lies within [-1, 1], the reserved values are 0; `seed` tells tables apart.
double Plausible(int i, int j, int q, double seed = 0.0) {
  const double E = EnergyGrid[i];
  const double share = (j + 1.0) / (ImpactPoints + 1.0) * (0.75 + 0.2 * std::sin(seed + i));
  switch (q) {
    case 0:
      return -0.01 * (i + j) - seed;
    case 1:
      return 0.02 * (j - i) + seed;
    case 2:
      return std::cos(0.1 * (i + j) + seed);
    case 3:
      return E * (1.0 - share);
    case 4:
      return E * share;
    default:
      return 0.0;
  }
}

std::string ValuesText(const Values& value) {
  std::ostringstream text;
  text.precision(17);
  for (int i = 0; i < EnergyPoints; ++i)
    for (int j = 0; j < ImpactPoints; ++j) {
      for (int q = 0; q < TableValues; ++q) text << value(i, j, q) << ' ';
      text << '\n';
    }
  return text.str();
}

// The checksum of the numbers of a text, parsed as a reader parses them.
std::uint64_t ParsedChecksum(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return TableChecksum(values);
}

// The stamp of this build's tables for values with the checksum.
std::string Stamp(std::uint64_t sum) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, sum);
  return std::string("method=") + PairTableMethod + ";sum=" + hex + ";";
}

// A 200-byte header: the text, NUL-separated parts, then filler up to a final newline.
std::string Header(const std::string& text, char filler = '%') {
  std::string header = text + std::string(199 - text.size(), filler) + "\n";
  EXPECT_EQ(header.size(), 200u);
  return header;
}

std::string Nul() { return std::string(1, '\0'); }

// A text table as this build writes it: its header stamped with the method and the
// checksum of its values, and the values with 17 digits.
std::string TextTable(const Values& value) {
  const std::string values = ValuesText(value);
  return Header("nE=72,nS=30,nV=7" + Nul() + Stamp(ParsedChecksum(values)) + Nul()) + values;
}

std::unique_ptr<double[]> Block(const Values& value) {
  std::unique_ptr<double[]> block(new double[PairTableValues]);
  for (int i = 0; i < EnergyPoints; ++i)
    for (int j = 0; j < ImpactPoints; ++j)
      for (int q = 0; q < TableValues; ++q) block[210 * i + 7 * j + q] = value(i, j, q);
  return block;
}

std::uint64_t BlockChecksum(const double* block) {
  return TableChecksum({block, std::size_t(PairTableValues)});
}

// An unformatted table as this build writes it.
std::string UnformattedTable(const double* block) {
  return Header("nE=72,n_S=30,nV=7" + Nul() + Stamp(BlockChecksum(block)) + Nul()) +
         std::string(reinterpret_cast<const char*>(block), PairTableBytes);
}

// Bilinear in energy and impact parameter, so that the straight-line lookup reproduces
// it anywhere, and within every clamp: q0 negative, q3 within [0, E], q4 positive.
double Bilinear(int q, double E, double p) {
  switch (q) {
    case 0:
      return -1.0 - 0.001 * E - 0.5 * p - 1e-4 * E * p;
    case 1:
      return 2.0 + 0.002 * E - 0.25 * p + 3e-4 * E * p;
    case 2:
      return 0.5 - 0.1 * p + 1e-5 * E * p;
    case 3:
      return 0.5 * E + 0.01 * E * p;
    case 4:
      return 1.0 + 0.3 * E + 0.001 * E * p;
    default:
      return 0.0;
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

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

using TableStoreTest = NuclearTableTest;

}  // namespace

TEST_F(TableStoreTest, FileNamesFollowThePotentialCodeOfTheOrderedPair) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "Zel0514.dat"}, {1, "Sel0514.dat"}, {2, "Tel0514.dat"},
               {3, "Mel0514.dat"}, {4, "Lel0514.dat"}, {5, "Bel0514.dat"},
               {6, "Sel0514.dat"}, {7, "Zel0514.dat"}, {-2, "Zel0514.dat"}};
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
    WriteFile(Dir() + names[k],
              TextTable([k](int i, int j, int q) { return Plausible(i, j, q, k); }));
  TBL store;
  testing::internal::CaptureStderr();
  store.LoadAll();
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Contains(first, "# Found ... " + Dir() + "Sel1405.dat\n")) << first;
  EXPECT_FALSE(Contains(first, "Warning")) << first;
  EXPECT_EQ(Listing(),
            "Sel1405.dat Sel1405.lit Zel0505.dat Zel0505.lit Zel0514.dat Zel0514.lit "
            "Zel1414.dat Zel1414.lit");
  EXPECT_EQ(store.Tab[1][0][0], Plausible(0, 0, 0, 2));  // Sel1405.dat at i = j = q = 0
  EXPECT_EQ(store.Tab[0][1][210 + 7 + 1], Plausible(1, 1, 1, 1));
  EXPECT_EQ(store.Tab[1][1][210 * 71 + 7 * 29 + 4], Plausible(71, 29, 4, 3));

  TBL again;
  testing::internal::CaptureStderr();
  again.LoadAll();
  const std::string second = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Contains(second, "# Found " + Dir() + "Zel1414.lit (100%) OK. \n")) << second;
  for (int s1 = 0; s1 < 2; ++s1)
    for (int s2 = 0; s2 < 2; ++s2)
      for (int k = 0; k < PairTableValues; ++k)
        ASSERT_EQ(again.Tab[s1][s2][k], store.Tab[s1][s2][k]) << s1 << s2 << k;
}

TEST_F(TableStoreTest, PairsFoundInNeitherFormStayEmpty) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  WriteFile(Dir() + "Zel0514.dat",
            TextTable([](int i, int j, int q) { return Plausible(i, j, q); }));
  TBL store;
  store.LoadAll();
  EXPECT_EQ(store.Tab[0][0], nullptr);
  EXPECT_NE(store.Tab[0][1], nullptr);
  EXPECT_EQ(store.Tab[1][0], nullptr);
  EXPECT_EQ(Listing(), "Zel0514.dat Zel0514.lit");
}

// The header of a saved table carries its size text, the method and the checksum of its
// values; the bytes after them are those of the last header read.
TEST_F(TableStoreTest, SavedHeadersAreStampedOverTheTailOfTheLastHeaderRead) {
  const Values value = [](int i, int j, int q) { return Plausible(i, j, q); };
  const std::unique_ptr<double[]> block = Block(value);
  TBL fresh;
  fresh.Tab[0][0] = Block(value);
  fresh.SaveBinary(0, 0, "Zel0505.dat");
  EXPECT_EQ(ReadFile(Dir() + "Zel0505.lit"),
            "nE=72,n_S=30,nV=7" + Nul() + Stamp(BlockChecksum(block.get())) + Nul() +
                std::string(200 - 19 - Stamp(0).size(), '%') +
                std::string(reinterpret_cast<const char*>(block.get()), PairTableBytes));

  WriteFile(Dir() + "Zel0514.dat", TextTable(value));
  TBL store;
  ASSERT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 1);
  store.SaveBinary(0, 1, "Zel0514.dat");
  const std::string lit = ReadFile(Dir() + "Zel0514.lit");
  ASSERT_EQ(lit.size(), 121160u);
  EXPECT_EQ(lit, UnformattedTable(block.get()));
  EXPECT_EQ(store.Header[200], '\0');

  // The text form written back holds the same table to 6 significant digits.
  store.SaveASCII(0, 1, Dir() + "Zel0101.dat");
  const std::string text = ReadFile(Dir() + "Zel0101.dat");
  EXPECT_EQ(text.substr(0, 200),
            Header("nE=72,n_S=30,nV=7" + Nul() + Stamp(ParsedChecksum(text.substr(200))) + Nul()));
  TBL copy;
  ASSERT_EQ(copy.LoadASCII(0, 0, "Zel0101.dat"), 1);
  for (int k = 0; k < PairTableValues; ++k)
    ASSERT_NEAR(copy.Tab[0][0][k], block[k], 5e-6 * std::fabs(block[k])) << k;
}

TEST_F(TableStoreTest, TextToUnformattedRoundTripIsExact) {
  const Values value = [](int i, int j, int q) {
    return Plausible(i, j, q, 0.123456789) / 3.0 * (q == 3 || q == 4 ? 3.0 : 1.0);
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
  for (int k = 0; k < PairTableValues; ++k)
    TableCalculator.Table[k] = float(Plausible(k / 210, k % 210 / 7, k % 7));
  TableCalculator.Table[0] = -2.5f;
  TableCalculator.SAVE_ASCII(Dir() + "Zel0514.dat", 72);
  TBL store;
  const int loaded = store.LoadASCII(0, 1, "Zel0514.dat");
  if (loaded) store.SaveASCII(0, 1, Dir() + "Zel0101.dat");
  std::locale::global(previous);
  ASSERT_EQ(loaded, 1);
  EXPECT_EQ(store.Tab[0][1][0], -2.5);
  EXPECT_EQ(ReadFile(Dir() + "Zel0514.dat").substr(200, 16), "      -2.500000 ");
  EXPECT_EQ(ReadFile(Dir() + "Zel0101.dat").substr(200, 5), "-2.5 ");
}

TEST_F(TableStoreTest, IncompleteFilesAreReportedAndTheNextFormIsTried) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  const std::string good = TextTable([](int i, int j, int q) { return Plausible(i, j, q); });
  WriteFile(Dir() + "Zel0514.dat", good);
  TBL reference;
  ASSERT_EQ(reference.LoadASCII(0, 1, "Zel0514.dat"), 1);
  reference.SaveBinary(0, 1, "Zel0514.dat");
  const std::string lit = ReadFile(Dir() + "Zel0514.lit");

  const struct {
    const char* what;
    std::string litBytes;
  } cases[] = {
      {"short .lit", lit.substr(0, lit.size() - 1)},
      {"long .lit", lit + "x"},
      {"header only", lit.substr(0, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Dir() + "Zel0514.lit", c.litBytes);
    WriteFile(Dir() + "Zel0514.dat", good);
    TBL store;
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.LoadBinary(0, 1, "Zel0514.dat"), 0);
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(),
                         "# Warning: TBL::LoadBinary, " + Dir() +
                             "Zel0514.lit is not a complete table, the table is rebuilt\n"));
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
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(),
                         "# Warning: TBL::LoadASCII, " + Dir() +
                             "Zel0514.dat is not a complete table, the table is rebuilt\n"));
    EXPECT_EQ(store.Tab[0][1], nullptr);
  }
}

// A cache file of the right size whose values cannot be the table (random, zero-filled,
// scaled, a checksum that does not match, values out of range) or that an earlier build
// computed is reported, and the table is rebuilt and replaced in both forms.
TEST_F(TableStoreTest, DamagedOrOlderCachesAreRebuiltAndReplaced) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  const Values value = [](int i, int j, int q) { return Plausible(i, j, q); };
  const std::unique_ptr<double[]> block = Block(value);
  const std::string lit = UnformattedTable(block.get());
  std::mt19937_64 random(7);
  std::string noise(lit.size(), '\0');
  for (char& byte : noise) byte = char(random());

  // The unformatted form with its values changed and its stamp rewritten to match them.
  auto restamped = [&](const std::function<void(double*)>& change) {
    std::unique_ptr<double[]> changed = Block(value);
    change(changed.get());
    return UnformattedTable(changed.get());
  };
  std::string scaled = restamped([](double*) {});
  for (int k = 0; k < PairTableValues; ++k) {
    double v;
    std::memcpy(&v, scaled.data() + 200 + 8 * k, 8);
    v *= 2;
    std::memcpy(scaled.data() + 200 + 8 * k, &v, 8);
  }
  // The stamp of the unformatted form begins after the size text and its NUL.
  const std::size_t methodAt = 18 + std::strlen("method=");
  const std::size_t sumAt = methodAt + std::strlen(PairTableMethod) + std::strlen(";sum=");
  std::string wrongSum = lit;
  wrongSum[sumAt] = wrongSum[sumAt] == '0' ? '1' : '0';
  std::string olderLit = Header("nE=72,n_S=30,nV=7" + Nul()) + lit.substr(200);
  std::string olderMethod = lit;
  olderMethod[methodAt] = '1';  // "method=1 (..." instead of "method=2 (..."

  const std::string text = TextTable(value);
  std::string olderText = Header("nE=72,nS=30,nV=7" + Nul()) + text.substr(200);
  const std::string scaledText = text.substr(0, 200) + ValuesText([&value](int i, int j, int q) {
                                   return 2 * value(i, j, q);
                                 });

  const struct {
    const char* what;
    const char* file;
    std::string bytes;
    std::string warning;
  } cases[] = {
      {"random bytes", "Zel0514.lit", noise, "Zel0514.lit is damaged (it has no table header)"},
      {"zero-filled", "Zel0514.lit", std::string(lit.size(), '\0'),
       "Zel0514.lit is damaged (it has no table header)"},
      {"scaled values", "Zel0514.lit", scaled,
       "Zel0514.lit is damaged (the checksum of its values does not match)"},
      {"scaled values, checksum to match", "Zel0514.lit", restamped([](double* v) {
         for (int k = 0; k < PairTableValues; ++k) v[k] *= 2;
       }),
       "Zel0514.lit is damaged (a cosine outside [-1, 1] at E = 10 eV, p = 0.0005 A)"},
      {"energies scaled, checksum to match", "Zel0514.lit", restamped([](double* v) {
         for (int k = 3; k < PairTableValues; k += 7) v[k] *= 1.001;
       }),
       "Zel0514.lit is damaged (final energies that do not add up to the projectile's at E = 10 "
       "eV, p = 0.0005 A)"},
      {"not a number", "Zel0514.lit", restamped([](double* v) { v[210 * 3 + 7 * 2 + 1] = NAN; }),
       "Zel0514.lit is damaged (a value that is not a finite number at E = 20.0855 eV, p = "
       "0.005 A)"},
      {"infinite", "Zel0514.lit", restamped([](double* v) { v[5] = INFINITY; }),
       "Zel0514.lit is damaged (a value that is not a finite number at E = 10 eV, p = 0.0005 A)"},
      {"negative energy", "Zel0514.lit",
       restamped([](double* v) { v[210 * 71 + 7 * 29 + 3] = -1.0; }),
       "Zel0514.lit is damaged (a negative energy at E = 8.25404e+06 eV, p = 5 A)"},
      {"cosine beyond 1", "Zel0514.lit", restamped([](double* v) { v[7 + 2] = 1.01; }),
       "Zel0514.lit is damaged (a cosine outside [-1, 1] at E = 10 eV, p = 0.001 A)"},
      {"reserved value", "Zel0514.lit", restamped([](double* v) { v[6] = 1.0; }),
       "Zel0514.lit is damaged (reserved values that are not 0 at E = 10 eV, p = 0.0005 A)"},
      {"wrong checksum", "Zel0514.lit", wrongSum,
       "Zel0514.lit is damaged (the checksum of its values does not match)"},
      {"older header", "Zel0514.lit", olderLit, "Zel0514.lit was computed by an earlier method"},
      {"older method", "Zel0514.lit", olderMethod, "Zel0514.lit was computed by an earlier method"},
      {"older text", "Zel0514.dat", olderText, "Zel0514.dat was computed by an earlier method"},
      {"scaled text", "Zel0514.dat", scaledText,
       "Zel0514.dat is damaged (the checksum of its values does not match)"},
      {"zero-filled text", "Zel0514.dat", std::string(text.size(), '\0'),
       "Zel0514.dat is not a complete table"},
  };
  // One real table serves every case: once rebuilt, it is copied back before each case.
  std::string rebuiltText, rebuiltLit;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"Zel0514.dat", "Zel0514.lit"}) std::remove((Dir() + name).c_str());
    const bool binary = Contains(c.file, ".lit");
    // A damaged unformatted form beside a good text form is replaced from it; a damaged
    // only form is computed anew.
    if (binary && !rebuiltText.empty()) WriteFile(Dir() + "Zel0514.dat", rebuiltText);
    WriteFile(Dir() + c.file, c.bytes);
    TBL store;
    testing::internal::CaptureStderr();
    store.LoadAll();
    const std::string errors = testing::internal::GetCapturedStderr();
    const char* reader = binary ? "TBL::LoadBinary" : "TBL::LoadASCII";
    EXPECT_EQ(Occurrences(errors, "# Warning: "), 1) << errors;
    EXPECT_TRUE(Contains(errors, std::string("# Warning: ") + reader + ", " + Dir() + c.warning +
                                     ", the table is rebuilt\n"))
        << errors;
    EXPECT_EQ(Occurrences(errors, "# Generating nuclear stopping table Zel0514.dat"),
              binary && !rebuiltText.empty() ? 0 : 1)
        << errors;
    ASSERT_NE(store.Tab[0][1], nullptr);
    ExpectConservingTable(store.Tab[0][1].get(), 10.811, 28.0855);
    if (rebuiltText.empty()) {
      rebuiltText = ReadFile(Dir() + "Zel0514.dat");
      rebuiltLit = ReadFile(Dir() + "Zel0514.lit");
    }
    EXPECT_EQ(ReadFile(Dir() + "Zel0514.dat"), rebuiltText);
    EXPECT_EQ(ReadFile(Dir() + "Zel0514.lit"), rebuiltLit);
    // The replaced files are taken as they are at the next start.
    TBL next;
    testing::internal::CaptureStderr();
    next.LoadAll();
    EXPECT_FALSE(Contains(testing::internal::GetCapturedStderr(), "Warning"));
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

// A table that cannot be written ends the process with 301, naming the path and the
// system's reason, also when it was just computed.
TEST_F(TableStoreTest, UnwritableFilesEndWithStatus301) {
  setenv("TABLES3DDIR", (Dir() + "missing/").c_str(), 1);
  TBL store;
  store.Tab[0][1] = Block([](int i, int j, int q) { return Plausible(i, j, q); });
  EXPECT_EXIT(store.SaveBinary(0, 1, "Zel0514.dat"), ::testing::ExitedWithCode(301 % 256),
              "^# Error: cannot write the table " + Dir() +
                  "missing/Zel0514\\.lit: No such file or directory\n$");
  EXPECT_EXIT(store.SaveASCII(0, 1, Dir() + "missing/Zel0514.dat"),
              ::testing::ExitedWithCode(301 % 256),
              "^# Error: cannot write the table " + Dir() +
                  "missing/Zel0514\\.dat: No such file or directory\n$");
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  EXPECT_EXIT(store.Generate(1, 1), ::testing::ExitedWithCode(301 % 256),
              "\n# Error: cannot write the table " + Dir() +
                  "missing/Zel0505\\.dat: No such file or directory\n$");
}

// A transfer E g(p) whose logarithm is a cubic in log p, with the recoil's cosine
// 0.5 sqrt(g) and the projectile's energy E (1 - g) that go with it; g(5 A) is 0 when
// `lastZero`, as the force ends below 5 A.
double Transfer(double p, bool lastZero) {
  if (lastZero && p == ImpactParameterGrid[ImpactPoints - 1]) return 0.0;
  const double y = std::log(p) - std::log(ImpactParameterGrid[0]);
  return std::exp(-0.5 * y - 0.01 * y * y - 0.005 * y * y * y);
}
double Following(int q, double E, double p, bool lastZero) {
  switch (q) {
    case 2:
      return 0.5 * std::sqrt(Transfer(p, lastZero));
    case 3:
      return E * (1.0 - Transfer(p, lastZero));
    case 4:
      return E * Transfer(p, lastZero);
    default:
      return Bilinear(q, E, p);
  }
}

// The collision point and the recoil's start point are bilinear; the transfer follows a
// cubic of its logarithm in log p through the four points around the interval, and the
// recoil's cosine and the projectile's energy go with it. Where a transfer of the four
// points is 0, and below the first points, the values are bilinear.
TEST_F(TableStoreTest, LookupFollowsTheTransferBetweenImpactParameters) {
  for (bool lastZero : {false, true}) {
    TBL store;
    store.Tab[0][1] = Block([lastZero](int i, int j, int q) {
      return Following(q, EnergyGrid[i], ImpactParameterGrid[j], lastZero);
    });
    auto bilinear = [&](int q, double E, double p) {
      const double* t = store.Tab[0][1].get();
      int i = 0, j = 0;
      while (i < EnergyPoints - 2 && EnergyGrid[i + 1] <= E) ++i;
      while (j < ImpactPoints - 2 && ImpactParameterGrid[j + 1] <= p) ++j;
      const double a = (E - EnergyGrid[i]) / (EnergyGrid[i + 1] - EnergyGrid[i]);
      const double b =
          (p - ImpactParameterGrid[j]) / (ImpactParameterGrid[j + 1] - ImpactParameterGrid[j]);
      auto at = [&](int di, int dj) { return t[210 * (i + di) + 7 * (j + dj) + q]; };
      const double x0 = at(0, 0) + (at(1, 0) - at(0, 0)) * a;
      const double x1 = at(0, 1) + (at(1, 1) - at(0, 1)) * a;
      return x0 + (x1 - x0) * b;
    };
    for (double E : {10.0, 11.0, 333.3, 20085.46611, 1e5, 8.2e6, 5.0})
      for (double p : {0.0005, 0.0007, 0.02, 0.25, 1.0, 2.5, 3.7, 3.9, 4.999, 0.0001}) {
        SCOPED_TRACE("E=" + std::to_string(E) + " p=" + std::to_string(p) +
                     (lastZero ? " no force at 5 A" : ""));
        const Lookup7 r = Look(store, E, p);
        const bool straight = p < ImpactParameterGrid[0] || (lastZero && p > 3.8);
        for (int q = 0; q < 5; ++q) {
          double expected = straight || q < 2 ? bilinear(q, E, p) : Following(q, E, p, lastZero);
          if (q == 3) expected = std::clamp(expected, 0.0, E);  // the lookup's clamps
          if (q == 4) expected = std::max(expected, 0.0);
          EXPECT_NEAR(r.q[q], expected, 1e-9 * (1 + std::fabs(expected))) << q;
        }
        EXPECT_EQ(r.q[5], 0.0);
        EXPECT_EQ(r.q[6], 0.0);
      }
    // A grid energy gives that row's values exactly (t = 0); likewise a grid impact
    // parameter.
    const Lookup7 exact = Look(store, EnergyGrid[40], ImpactParameterGrid[7]);
    for (int q = 0; q < 5; ++q) EXPECT_EQ(exact.q[q], store.Tab[0][1][210 * 40 + 7 * 7 + q]);
  }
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
    // Within rounding: a positive transfer goes through its logarithm.
    const Lookup7 r = Look(store, c.E, 1.1);
    for (int q = 0; q < 5; ++q) EXPECT_DOUBLE_EQ(r.q[q], c.expected[q]) << q;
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

// Several slaves that need the same missing pair at once: one of them computes it, the
// others wait for the finished files and read them.
TEST_F(TableStoreTest, ConcurrentRequestsComputeTheTableOnce) {
  SetSpecies({{"B", 5, 10.811}, {"Si", 14, 28.0855}});
  constexpr int Processes = 3;
  pid_t children[Processes];
  std::string logs[Processes];
  for (int n = 0; n < Processes; ++n) {
    logs[n] = Dir().substr(0, Dir().size() - 1) + "-" + std::to_string(n) + ".log";
    children[n] = fork();
    ASSERT_GE(children[n], 0);
    if (children[n] == 0) {
      if (!std::freopen(logs[n].c_str(), "w", stderr)) _exit(2);
      TBL store;
      const Lookup7 r = Look(store, 1000.0, 1.0);
      _exit(std::fabs(r.q[3] + r.q[4] - 1000.0) < 1e-3 && r.q[4] > 0.0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int computed = 0;
  for (const std::string& log : logs) {
    const std::string errors = ReadFile(log);
    std::remove(log.c_str());
    const bool generated = Contains(errors, "# Generating nuclear stopping table Zel0514.dat\n");
    computed += generated;
    if (!generated) {
      EXPECT_TRUE(Contains(errors, "# Found ")) << errors;
    }
  }
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(Listing(), "Zel0514.dat Zel0514.dat.lock Zel0514.lit");
  TBL store;
  ASSERT_EQ(store.LoadASCII(0, 1, "Zel0514.dat"), 1);
  ExpectConservingTable(store.Tab[0][1].get(), 10.811, 28.0855);
  // Head-on at 1 keV the recoil takes nearly the kinematic maximum.
  const double maximum = 4 * 10.811 * 28.0855 / ((10.811 + 28.0855) * (10.811 + 28.0855)) * 1000.0;
  EXPECT_NEAR(store.Tab[0][1][210 * 24 + 0 + 4], maximum, 1e-3 * maximum);
}
