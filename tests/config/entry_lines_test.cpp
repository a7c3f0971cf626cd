// The checks that name two entries by their lines: two basis sites of one layer on one
// position of the lattice are refused (before, a repeated XTal line put two atoms on
// every site and ran to exit 0), and a species symbol given twice draws a warning.
#include "config/entry_lines.h"

#include <gtest/gtest.h>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using EntryLinesTest = InputTest;

TEST(SameLatticePosition, IsEqualUpToWholeCellsWithinTheTolerance) {
  const Vector silicon(5.431, 5.431, 5.431);
  struct Case {
    Vector a, b, edges;
    bool same;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, silicon, true},
      {{0, 0, 0}, {1, 0, -1}, silicon, true},
      {{0.25, 0.25, 0.25}, {-0.75, 0.25, 0.25}, silicon, true},
      {{0.25, 0.25, 0.25}, {0.25, 0.25, 0.25 + 1e-6}, silicon, true},
      {{0.25, 0.25, 0.25}, {0.25, 0.25, 0.25 + 1e-5}, silicon, false},  // 5.4e-5 A apart
      {{0, 0, 0}, {0, 0, 5e-6}, {1, 1, 1}, true},
      {{0, 0, 0}, {0, 0, 5e-6}, {100, 100, 100}, false},
      {{0, 0, 0}, {0.5, 0.5, 0}, silicon, false},
      {{0, 0, 0}, {0.25, 0.25, 0.25}, silicon, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameLatticePosition(c.a, c.b, c.edges), c.same)
        << c.a.x << " " << c.a.y << " " << c.a.z << " / " << c.b.x << " " << c.b.y << " " << c.b.z;
  }
}

TEST_F(EntryLinesTest, TwoBasisSitesOfALayerOnOnePositionAreRefusedNamingBothLines) {
  struct Case {
    std::string text;
    int later, earlier;
  } cases[] = {
      {"XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\nXTal 2 6 0.25 0.25 0.25 15", 3, 2},
      {"XTal 2 6 0 0 0 15\n# the far corner\nXTal 2 6 1 0 -1 15", 3, 1},
      {"XTal 2 6 0.25 0.25 0.25 15\nXTal2 1 2 0.5 6 -0.75 0.25 0.2500001 15 15", 2, 1},
      {"XTal 2 6 0 0 0 15\nNextLayer\nXTal 2 1 0.5 0.5 0 15\n\nXTal 1 1 0.5 0.5 0 15", 5, 3},
      // The lattice parameter comes after the sites: 4e-6 of 1 A is within the tolerance.
      {"XTal 2 6 0 0 0 15\nXTal 2 6 0 0 0.000004 15\nLatticeParameter 1 1 1", 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(ReadOnly(c.text), ExitedWithCode(504 % 256),
                "^# Error: Input::ReadParameters, case.in line " + std::to_string(c.later) +
                    ": this basis site lies on the basis site of line " +
                    std::to_string(c.earlier) +
                    " \\(the same position in the cell, up to whole cells\\); two atoms cannot "
                    "share one site\n$")
        << c.text;
}

TEST_F(EntryLinesTest, DistinctSitesAndOnePositionInTwoLayersPass) {
  for (const char* text : {
           "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15",
           "XTal 2 6 0 0 0 15 XMax 10 NextLayer XMin 10 XTal 2 6 0 0 0 15",
           "XTal 2 6 0 0 0 15\nXTal 2 6 0 0 0.00001 15",  // 5.4e-5 A apart
           "XTal 2 6 0 0 0 15\nXTal 2 6 0 0 0.000004 15\nLatticeParameter 100 100 100",
       }) {
    Reset();
    testing::internal::CaptureStderr();
    ReadOnly(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
  }
}

TEST_F(EntryLinesTest, ARepeatedSymbolIsNamedWithBothLinesAndSpecies) {
  const std::string text =
      "Atom B 5 11 519\nAtom Si 14 28.086 519\n# Si again\nAtom Si 14 28.0855 645\nAtom B 5 10 0";
  testing::internal::CaptureStderr();
  ReadOnly(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# Warning: case.in line 4: Atom Si repeats the symbol of line 2; species 2 and 3 "
            "are both Si\n"
            "# Warning: case.in line 5: Atom B repeats the symbol of line 1; species 1 and 4 "
            "are both B\n");
  EXPECT_EQ(AtomSpeciesList.Count, 4);  // still read: a repeated symbol may be meant

  // The slaves read the same file without a word.
  Reset();
  testing::internal::CaptureStderr();
  ReadOnly(text, InputWarnings::Silent);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(AtomSpeciesList.Count, 4);
}
}  // namespace
