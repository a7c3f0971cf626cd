/*
 * Checks how the layer stack turns input layers into built crystals and their density tables. It
 * covers table names, the default layer, the surfaces, and when a slave reads, rebuilds or
 * replaces a cached table or the master computes one. It also covers what verbose output shows and
 * which bad inputs end the run with which status. Each test runs through Build, which fixes the
 * stack's parameters, calls MakeLayers with both streams captured and releases everything when it
 * goes out of scope. The fixture registers the species and writes the radial file of species 1
 * into a scoped table directory before each test.
 */
#include "target/layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "config/atom.h"
#include "target/target_support.h"

namespace fs = std::filesystem;

namespace {
// A small fixture: hydrogen (whose radial file gives exp(-r)) on a primitive cubic
// lattice of 2 A; with the short interaction radius of these tests shell 0 holds the
// basis site alone, so a table is quick to build.
Layer Cubic(double a = 2.0) {
  // The last Site argument is the species' position in the fixture's list, counted from 1: 4 is Si
  // and 10 is Ne, as the expected names and messages show.
  return MakeLayer(Vector(a, a, a), Vector(90, 90, 90), {Site(0, 0, 0, PRIMITIVE, 1)});
}

// Owns one MakeLayers run; the destructor releases the stack and the input list, so checks on a
// built crystal must stay within the object's scope.
struct Build {
  LayerStack stack;
  List<Layer> layers;
  std::string err, out;

  // slave 0 is the master, which reads no table; verbose above 0 prints layer summaries to stdout.
  // Only the interaction radius is left for a test to vary.
  Build(std::initializer_list<Layer> input, int slave, int verbose = 0, double radius = 0.1) {
    for (const Layer& layer : input) layers.Add(layer);
    stack.BlockHalfSize = 1.5;
    stack.InteractionRadius = radius;
    stack.GhiLimit = 0.1 + 1.0862e-05;
    stack.SimultaneousDistance = 0.5;
    // Both streams are captured just before MakeLayers and read right after it, so out and err
    // hold only that run's messages.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    stack.MakeLayers(layers, slave, verbose);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }
  ~Build() {
    Release(stack);
    Release(layers);
  }
  // Built is filled in layer order, so this is the crystal of layer 1.
  Crystal& First() { return stack.Built.Begin->Data; }
  // Goto counts from 1, matching the layer numbers used in the messages.
  std::string Name(int n) { return layers.Goto(n)->Data.EDTFile; }
};

// Builds without capturing the streams, for the death tests.
void BuildOnly(std::initializer_list<Layer> input, int slave) {
  // The streams are left alone so the error reaches stderr, where EXPECT_EXIT matches it.
  List<Layer> layers;
  for (const Layer& layer : input) layers.Add(layer);
  LayerStack stack;
  stack.BlockHalfSize = 1.5;
  stack.InteractionRadius = 0.1;
  stack.MakeLayers(layers, slave, 0);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int CountOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one character past each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class LayerStackTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order of this list fixes the species numbers that Site takes: 1 is H, 2 Ga, 3 As, 4 Si,
    // 10 Ne.
    SetSpecies({{"H", 1, 1.008},
                {"Ga", 31, 69.72},
                {"As", 33, 74.92},
                {"Si", 14, 28.09},
                {"B", 5, 10.81},
                {"C", 6, 12.01},
                {"N", 7, 14.01},
                {"O", 8, 16.0},
                {"F", 9, 19.0},
                {"Ne", 10, 20.18}});
    // Only N01.den is written here; a test that uses another species must write or copy its radial
    // file, or a slave build exits.
    dir.WriteExponentialRadialFile(1);
  }
  // Clearing the list keeps one test's species, including the list a test sets itself, out of the
  // next test.
  void TearDown() override { AtomSpeciesList.DeleteAll(); }
  ScopedTableDirectory dir;
};
}  // namespace

TEST_F(LayerStackTest, AutomaticAndGivenTableNames) {
  Layer named = Cubic();
  named.EDTFile = "MyTable ";
  Layer words = Cubic();
  words.EDTFile = "My Table ";
  const Vector a(5.431, 5.431, 5.431), right(90, 90, 90);
  Build run({MakeLayer(a, right,
                       {Site(0, 0, 0, FACE_CENTERED, 4), Site(0.25, 0.25, 0.25, FACE_CENTERED, 4)}),
             MakeLayer(a, right,
                       {Site(0, 0, 0, FACE_CENTERED, 2), Site(0.25, 0.25, 0.25, FACE_CENTERED, 3)}),
             MakeLayer(a, right,
                       {Site(0, 0, 0, PRIMITIVE, 2), Site(0.5, 0, 0, PRIMITIVE, 2),
                        Site(0.25, 0.25, 0.25, PRIMITIVE, 3)}),
             MakeLayer(a, right, {Site(0, 0, 0, PRIMITIVE, 4, 2, 0.5)}),
             MakeLayer(a, right, {Site(0, 0, 0, PRIMITIVE, 10), Site(0.5, 0.5, 0.5, PRIMITIVE, 1)}),
             named, words},
            0, 0, 2.7155);
  // Given names lose their trailing space but keep an inner one. Generated names follow the
  // species list's order rather than the alphabet (GaAs, GaSi) and show a count only when it is
  // not one, as Ga2As from two Ga sites and one As.
  const char* names[] = {"EDT_Si",  "EDT_GaAs", "EDT_Ga2As", "EDT_GaSi",
                         "EDT_HNe", "MyTable",  "My Table"};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(run.Name(n), names[n - 1]) << n;
  EXPECT_EQ(run.stack.Built.Count, 7);
  EXPECT_EQ(run.err, "");  // the master reads no table and no radial file
}

TEST_F(LayerStackTest, ACountOfTenOrMoreIsWrittenInFull) {
  Layer layer = Cubic(20.0);
  layer.Sites.DeleteAll();
  // Twelve Ga sites 1 A apart along x in a 20 A cell, plus one As site, give the count 12.
  for (int n = 0; n < 12; ++n) layer.Sites.Add(Site(0.05 * n, 0, 0, PRIMITIVE, 2));
  layer.Sites.Add(Site(0.5, 0.5, 0.5, PRIMITIVE, 3));
  Build run({layer}, 0);
  EXPECT_EQ(run.Name(1), "EDT_Ga12As");
}

TEST_F(LayerStackTest, EmptyInputGetsTheDefaultSiliconLayer) {
  SetSpecies({{"Si", 14, 28.09}});
  Build run({}, 0, 0, 2.7155);
  ASSERT_EQ(run.layers.Count, 1);
  const Layer& layer = run.layers.Begin->Data;
  EXPECT_EQ(layer.LatticeParameter, Vector(5.431, 5.431, 5.431));
  EXPECT_EQ(layer.Angles, Vector(90, 90, 90));
  EXPECT_EQ(layer.XMax, 1e9);
  EXPECT_EQ(layer.EDTCreate, 0);
  EXPECT_EQ(layer.EDTFile, "EDT_Si");
  ASSERT_EQ(layer.Sites.Count, 2);
  EXPECT_EQ(layer.Sites.Begin->Data.Energy1, 15.0);
  EXPECT_EQ(layer.Sites.Begin->Data.Fraction, 1.0);
  EXPECT_EQ(run.First().Sites.Count, 87);
}

TEST_F(LayerStackTest, SurfacesSpanTheLayers) {
  Layer top = Cubic(), bottom = Cubic();
  top.XMax = 500;
  bottom.XMin = 500;
  Build run({top, bottom}, 0);
  // The front surface is where the first layer starts and the back surface where the last one
  // ends, so the 500 A boundary between the layers shows in neither.
  EXPECT_EQ(run.stack.FrontSurface, 0.0);
  EXPECT_EQ(run.stack.BackSurface, 1e9);
  EXPECT_EQ(run.stack.Built.Count, 2);
}

TEST_F(LayerStackTest, ASlaveBuildsAMissingTableAndReadsItTheNextTime) {
  {
    Build run({Cubic()}, 1);
    // With no EDT_H.lit yet, the slave reads N01.den (23 points), computes the table and saves it
    // for the next run.
    EXPECT_TRUE(Contains(run.err, "# EDT::ReadTable3D, no table " + dir.Path() +
                                      "EDT_H.lit yet: it is computed\n"
                                      "# Reading (N01.den) (" +
                                      dir.Path() +
                                      "N01.den) ND = 23\n"
                                      "# Creating Isolate Atom Density Superposition in EDT_H\n"))
        << run.err;
    EXPECT_EQ(run.First().Sites.Count, 1);
    EXPECT_EQ(run.First().Density3D.Nx, 112);
    EXPECT_TRUE(fs::exists(dir.Path() + "EDT_H.lit"));
  }
  // A second slave in the same directory finds the saved table and does not read the radial file.
  Build again({Cubic()}, 1);
  EXPECT_FALSE(Contains(again.err, "# Reading ("));
  EXPECT_TRUE(Contains(again.err, "# 3D binary density table read\n")) << again.err;
  // Grid point (28, 56, 56) at x = -0.5 A, 0.5 A from the site.
  const EDT& read = again.First().Density3D;
  // With 112 points over the 2 A edge, point 56 is the site and point 28 lies 28 x 2/112 = 0.5 A
  // below it, so the stored value is exp(-0.5).
  EXPECT_NEAR(read.Data[28 * read.StrideI + 56 * read.StrideJ + 56], std::exp(-0.5), 1e-12);
}

TEST_F(LayerStackTest, ADamagedTableIsRebuiltAndReplaced) {
  { Build made({Cubic()}, 1); }
  // Every damaged file below must be replaced by exactly these bytes, so a rebuild must reproduce
  // the table byte for byte.
  const std::string good = ReadFile(dir.Path() + "EDT_H.lit");
  // 301 header bytes are followed by 112^3 values of 8 bytes each.
  ASSERT_EQ(good.size(), 301u + 8u * 112 * 112 * 112);
  // Values of the right size that are not the table's.
  std::string scaled = good, nonFinite = good, random = good;
  // Flips the lowest bit of the last byte of every value, keeping the size and the header.
  for (std::size_t n = 301; n + 8 <= scaled.size(); n += 8) scaled[n + 7] ^= 0x01;
  nonFinite.replace(301 + 8 * 1000, 8, std::string("\0\0\0\0\0\0\xf8\x7f", 8));
  for (std::size_t n = 301; n < random.size(); ++n)
    random[n] = static_cast<char>((n * 2654435761u) >> 11);
  // Keeps the header and zeroes every value.
  std::string zeroed = good.substr(0, 301) + std::string(good.size() - 301, '\0');
  std::string badChecksum = good;
  // Alters the first character of the recorded checksum and leaves the values intact.
  badChecksum[good.find("checksum ") + 9] ^= 0x01;
  const std::string cases[] = {
      "short", std::string(good.size(), '\0'), scaled, nonFinite, random, zeroed, badChecksum};
  // Each case is planted over the file; a slave must then warn, recompute and write the good bytes
  // back.
  for (const std::string& planted : cases) {
    dir.Write("EDT_H.lit", planted);
    Build run({Cubic()}, 1);
    EXPECT_TRUE(Contains(
        run.err, "# Warning: EDT::ReadTable3D, " + dir.Path() + "EDT_H.lit is not a valid table"));
    EXPECT_TRUE(Contains(run.err, "# Creating Isolate Atom Density Superposition in EDT_H"));
    EXPECT_TRUE(ReadFile(dir.Path() + "EDT_H.lit") == good);
  }
}

// A table is the cache of what it was built from: a layer of other values computes it
// again, with one warning naming what differs, and never uses the old one.
TEST_F(LayerStackTest, ATableBuiltFromOtherValuesIsComputedAgainWithOneWarning) {
  // Every case saves under this one name, so each build reads or replaces the same Shared.lit.
  auto shared = [](Layer layer) {
    layer.EDTFile = "Shared ";
    return layer;
  };
  // Each layer is made afresh where it is used: the builds free its sites.
  const struct {
    const char* what;
    // Captureless lambdas convert to this pointer; each call makes a new layer because a build
    // frees the sites of the layer it used.
    Layer (*layer)();
    double radius;
    const char* difference;
  } cases[] = {
      {"edges", [] { return Cubic(2.5); }, 0.1,
       "edges 2.000000,2.000000,2.000000 there and 2.500000,2.500000,2.500000 here"},
      {"angles",
       [] {
         return MakeLayer(Vector(2, 2, 2), Vector(90, 90, 100), {Site(0, 0, 0, PRIMITIVE, 1)});
       },
       0.1, "angles 90.000000,90.000000,90.000000 there and 90.000000,90.000000,100.000000 here"},
      {"basis",
       [] {
         return MakeLayer(Vector(2, 2, 2), Vector(90, 90, 90), {Site(0.5, 0, 0, PRIMITIVE, 1)});
       },
       0.1, "sites "},
      {"species",
       [] { return MakeLayer(Vector(2, 2, 2), Vector(90, 90, 90), {Site(0, 0, 0, PRIMITIVE, 4)}); },
       0.1, "Z 1 there and 14 here"},
      {"radius", [] { return Cubic(2.0); }, 0.2, "interaction 0.100000 there and 0.200000 here"},
  };
  // The species case uses Si, whose N14.den SetUp does not write.
  dir.CopyRadialFiles({14});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { Build made({shared(Cubic(2.0))}, 1); }
    // The build just above resets Shared.lit to the reference layer, undoing the previous case's
    // table, and before records that state.
    const std::string before = ReadFile(dir.Path() + "Shared.lit");
    {
      Build same({shared(Cubic(2.0))}, 1);
      EXPECT_FALSE(Contains(same.err, "# Warning")) << same.err;
    }
    // Only the case's layer or radius differs from the saved table. The warning must appear once
    // and name that value, such as the edges 2.0 there and 2.5 here.
    Build other({shared(c.layer())}, 1, 0, c.radius);
    EXPECT_EQ(CountOccurrences(
                  other.err, "# Warning: LayerStack::MakeLayers, the density table " + dir.Path() +
                                 "Shared.lit was built for other values than layer 1 ("),
              1)
        << other.err;
    EXPECT_TRUE(Contains(other.err, c.difference)) << other.err;
    EXPECT_TRUE(Contains(other.err, "); it is not used and is computed again\n")) << other.err;
    EXPECT_TRUE(Contains(other.err, "# Creating Isolate Atom Density Superposition in Shared"));
    EXPECT_FALSE(ReadFile(dir.Path() + "Shared.lit") == before);
    // The recomputed table now matches this layer, so a further build uses it without recomputing.
    Build again({shared(c.layer())}, 1, 0, c.radius);
    EXPECT_FALSE(Contains(again.err, "# Warning")) << again.err;
    EXPECT_FALSE(Contains(again.err, "# Creating")) << again.err;
  }
}

// A radial density file that changed (a new valence density, say) makes the tables built
// from the old one stale.
TEST_F(LayerStackTest, ATableOfAnotherRadialFileIsComputedAgain) {
  { Build made({Cubic()}, 1); }
  // Appends one point to N01.den, changing the radial file while the saved table stays as it was.
  dir.Write("N01.den", ReadFile(dir.Path() + "N01.den") + "12.5 3.7266531720786709e-06\n");
  Build other({Cubic()}, 1);
  EXPECT_TRUE(Contains(other.err, "was built for other values than layer 1 (radial ")) << other.err;
  EXPECT_TRUE(Contains(other.err, "# Creating Isolate Atom Density Superposition in EDT_H"));
  Build again({Cubic()}, 1);
  EXPECT_FALSE(Contains(again.err, "# Warning")) << again.err;
}

// A table saved before tables recorded their source is computed again.
TEST_F(LayerStackTest, ATableThatRecordsNoSourceIsComputedAgain) {
  { Build made({Cubic()}, 1); }
  EDT table;
  // Reads the saved table and clears its recorded source; saving it again gives a table that
  // records none.
  ASSERT_EQ(table.ReadTable3D("EDT_H", 0, false), 0);
  table.Source.clear();
  // The save's messages, if any, are captured and dropped.
  testing::internal::CaptureStderr();
  table.SaveBinTable3D(dir.Path() + "EDT_H");
  testing::internal::GetCapturedStderr();
  Build other({Cubic()}, 1);
  EXPECT_TRUE(Contains(other.err, "(it does not record what it was built from)")) << other.err;
  EXPECT_TRUE(Contains(other.err, "# Creating Isolate Atom Density Superposition in EDT_H"));
}

// The master builds the table anew; its slaves, started after it, read that table.
TEST_F(LayerStackTest, EDTCreateBuildsTheTableInTheMasterAndItsSlavesReadIt) {
  auto created = [] {  // a layer's sites are released with every build
    Layer layer = Cubic();
    layer.EDTCreate = 1;
    return layer;
  };
  // Not a table at all: the master computes the table without reading whatever file is there.
  dir.Write("EDT_H.lit", "an old table");
  {
    Build master({created()}, 0);
    // The master still reads the radial file to compute the table, and its message uses the short
    // form IADS.
    EXPECT_TRUE(Contains(master.err, "# Reading (N01.den) (" + dir.Path() +
                                         "N01.den) ND = 23\n# Creating IADS in EDT_H\n"))
        << master.err;
    EXPECT_FALSE(Contains(master.err, "EDT::ReadTable3D"));
    EXPECT_EQ(master.First().Density3D.Nx, 112);
  }
  // Started after the master has saved its table, the slave reads that table instead of computing
  // one, though it still reads the radial file.
  Build slave({created()}, 1);
  EXPECT_TRUE(Contains(slave.err, "# Reading (N01.den)")) << slave.err;
  EXPECT_TRUE(Contains(slave.err, "# 3D binary density table read\n")) << slave.err;
  EXPECT_FALSE(Contains(slave.err, "Creating")) << slave.err;
  EXPECT_EQ(slave.First().Density3D.Nx, 112);
}

TEST_F(LayerStackTest, VerboseShowsEveryLayerAndOnlyTheMasterDrawsIt) {
  // The master writes Layer_01.xyz to the working directory, so the test moves into the table
  // directory and moves back at the end.
  const std::string previous = fs::current_path();
  fs::current_path(dir.Path());
  {
    Build run({Cubic()}, 0, 1);
    EXPECT_TRUE(Contains(run.out, "\n==> CRISTALLINE layer ( 0 to 1e+09 ) A\n")) << run.out;
    // 8 A^3 is 2^3, and 1.2407 A is the radius of a sphere of that volume, (3 x 8 / 4 pi)^(1/3).
    // One atom per 8 A^3 is 0.125 per A^3, or 1.25e+23 per cm^3.
    EXPECT_TRUE(
        Contains(run.out, "    Cell volume        = 8 A^3\n    Mean atomic radius = 1.2407 A\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "    Theorical density  = 1.25e+23 at/cm^3\n\n"));
    EXPECT_TRUE(Contains(run.out, "    Front surface at 0 A\n    Back surface at 1e+09 A\n\n"));
    // 216 atoms come from a block of six 2 A cells per axis with one site each, 6^3.
    EXPECT_EQ(ReadFile("Layer_01.xyz").substr(0, 6), "216\n\nH");  // the whole block
  }
  // Removed so the slave's run below can show that it writes no file.
  fs::remove("Layer_01.xyz");
  {
    Build run({Cubic()}, 1, 1);
    EXPECT_TRUE(Contains(run.out, "    Cell volume        = 8 A^3\n"));
    EXPECT_FALSE(fs::exists("Layer_01.xyz"));
  }
  fs::current_path(previous);
}

TEST_F(LayerStackTest, WithoutVerboseNothingIsPrinted) {
  Build run({Cubic()}, 0);
  EXPECT_EQ(run.out, "");
  // The master keeps no density table.
  EXPECT_EQ(run.First().Density3D.Data, nullptr);
}

TEST_F(LayerStackTest, EverySpeciesOfTheLayerGetsItsRadialTableSpeciesTenIncluded) {
  // Ne is species 10; its radial file is written beside N01.den.
  dir.WriteExponentialRadialFile(10);
  Layer layer = MakeLayer(Vector(2, 2, 2), Vector(90, 90, 90),
                          {Site(0, 0, 0, PRIMITIVE, 1), Site(0.5, 0, 0, PRIMITIVE, 10, 1, 0.5)});
  Build run({layer}, 1);
  EXPECT_TRUE(Contains(run.err, "# Reading (N01.den)"));
  EXPECT_TRUE(Contains(run.err, "# Reading (N10.den)"));
  // One H site plus a site shared half and half between Ne and H gives 1.5 H to 0.5 Ne, written as
  // H3Ne.
  EXPECT_TRUE(Contains(run.err, "Superposition in EDT_H3Ne\n")) << run.err;
}

TEST_F(LayerStackTest, BadLayersEndWithTheirMessages) {
  Layer empty = Cubic();
  empty.Sites.DeleteAll();
  // Exit statuses are reduced modulo 256, so 504 is seen as 248.
  EXPECT_EXIT(BuildOnly({empty}, 0), testing::ExitedWithCode(504 % 256),
              "# Error: LayerStack::MakeLayers, layer 1 has no basis sites\n");
  // Names with a directory part, a blank name and a name holding a tab are all refused.
  const char* badNames[] = {"../up ", "a/b ", " ", "tab\there "};
  for (const char* bad : badNames) {
    Layer layer = Cubic();
    layer.EDTFile = bad;
    EXPECT_EXIT(BuildOnly({layer}, 0), testing::ExitedWithCode(504 % 256),
                "# Error: LayerStack::MakeLayers, the density table name .* must be a file name");
    // The build ran in the death test's child process, so this layer still holds its sites and
    // frees them here.
    layer.Sites.DeleteAll();
  }
  Layer flat = Cubic();
  // An angle of 180 degrees gives a flat cell, which the lattice refuses.
  flat.Angles = Vector(90, 90, 180);
  EXPECT_EXIT(BuildOnly({flat}, 0), testing::ExitedWithCode(504 % 256),
              "# Error: Crystal lattice, the angles");
  flat.Sites.DeleteAll();
  Layer far = Cubic();
  // A basis site this far away leaves its neighbour shell beyond the block, which ends the run.
  far.Sites.Begin->Data.Pos = Vector(1e6, 0, 0);
  EXPECT_EXIT(
      BuildOnly({far}, 0), testing::ExitedWithCode(504 % 256),
      "# Error: Crystal::CoverShellSphere, the neighbour shell .* check the lattice parameters");
  far.Sites.DeleteAll();
  empty.Sites.DeleteAll();
}

TEST_F(LayerStackTest, AMissingRadialFileEndsWithStatus300) {
  Layer layer = MakeLayer(Vector(2, 2, 2), Vector(90, 90, 90), {Site(0, 0, 0, PRIMITIVE, 4)});
  // SetUp writes no N14.den, so the slave stops while reading it with status 300, seen as 44.
  EXPECT_EXIT(BuildOnly({layer}, 1), testing::ExitedWithCode(300 % 256),
              "# Reading \\(N14.den\\) \n# Error: EDT1D::ReadTable, File \\(1D\\) not found: " +
                  dir.Path() + "N14.den\n");
  layer.Sites.DeleteAll();
}
