/*
 * Tests the stopping and ionization model tables, whose rows pair a key, a description and a
 * function. SelectStoppingModel and SelectIonizationModel match keys exactly, store the row in
 * StoppingModelIndex or IonizationModelIndex, and on an unknown key print the listing and exit
 * with 502 or 503. The effective-charge stopping functions read the globals IonizationModelIndex
 * and CurrentRS0, so tests set those before calling. SelectedStopping calls the function of the
 * row in StoppingModelIndex.
 */
#include "physics/stopping_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/parameters.h"

namespace {
// The text as a POSIX extended regular expression that matches only itself.
std::string Literal(const std::string& text) {
  // Anchors both ends and escapes every regex metacharacter, so '?' and '.' in a listing match
  // only themselves.
  std::string pattern = "^";
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The listing runs in reverse row order: "?" first, "None" last.
const char StoppingListing[] =
    "# The stopping you can select are:\n"
    "# ?\n#  This help\n"
    "# Our\n#  Our model\n"
    "# ZBL\n#  BK stopping\n"
    "# None\n#  No stopping\n";

const char IonizationListing[] =
    "# The ionization you can select are:\n"
    "# MP\n#  MP  ionization\n"
    "# CGJ\n#  CGJ ionization\n"
    "# BK\n#  BK  ionization\n"
    "# ZBL\n#  ZBL ionization\n";

// Keeps the selected rows and CurrentRS0 of the process as they were.
class StoppingModelsTest : public testing::Test {
 protected:
  void TearDown() override {
    StoppingModelIndex = SavedStopping;
    IonizationModelIndex = SavedIonization;
    CurrentRS0 = SavedRS0;
  }
  // Captured when the fixture is constructed, before the test body changes the globals.
  int SavedStopping = StoppingModelIndex;
  int SavedIonization = IonizationModelIndex;
  double SavedRS0 = CurrentRS0;
};

void ExpectRelative(double actual, double expected) {
  // The 1e-300 floor lets an expected 0 pass when the result is exactly 0.
  EXPECT_NEAR(actual, expected, 1e-12 * (expected < 0 ? -expected : expected) + 1e-300)
      << "expected " << expected;
}
}  // namespace

TEST_F(StoppingModelsTest, TablesHoldTheirRowsInOrder) {
  struct Row {
    const char* key;
    const char* description;
  };
  const Row stopping[] = {{"None", "No stopping"}, {"ZBL", "BK stopping"},
                          {"Our", "Our model"}, {"?", "This help"}};
  const Row ionization[] = {{"ZBL", "ZBL ionization"}, {"BK", "BK  ionization"},
                            {"CGJ", "CGJ ionization"}, {"MP", "MP  ionization"}};
  for (int row = 0; row < NumberOfModels; ++row) {
    EXPECT_STREQ(StoppingModels[row].Key, stopping[row].key);
    EXPECT_STREQ(StoppingModels[row].Description, stopping[row].description);
    EXPECT_STREQ(IonizationModels[row].Key, ionization[row].key);
    EXPECT_STREQ(IonizationModels[row].Description, ionization[row].description);
  }
  EXPECT_EQ(StoppingModels[0].Function, &StoppingNone);
  EXPECT_EQ(StoppingModels[1].Function, &StoppingBK);
  EXPECT_EQ(StoppingModels[2].Function, &StoppingOurModel);
  // The help row "?" shares StoppingNone, so selecting it gives no stopping.
  EXPECT_EQ(StoppingModels[3].Function, &StoppingNone);
}

TEST_F(StoppingModelsTest, KeysSelectTheirRows) {
  const struct {
    const char* key;
    int row;
  } stopping[] = {{"None", 0}, {"ZBL", 1}, {"Our", 2}, {"?", 3}},
    ionization[] = {{"ZBL", 0}, {"BK", 1}, {"CGJ", 2}, {"MP", 3}};
  for (const auto& entry : stopping) {
    // Selection both returns the row and stores it in the global index.
    EXPECT_EQ(SelectStoppingModel(entry.key), entry.row) << entry.key;
    EXPECT_EQ(StoppingModelIndex, entry.row);
  }
  for (const auto& entry : ionization) {
    EXPECT_EQ(SelectIonizationModel(entry.key), entry.row) << entry.key;
    EXPECT_EQ(IonizationModelIndex, entry.row);
  }
}

TEST_F(StoppingModelsTest, UnknownStoppingKeyListsTheRowsAndEndsWith502) {
  // Matching is case- and whitespace-sensitive, and ionization keys such as "BK" and "MP" are
  // unknown to the stopping table.
  for (const char* key : {"our", "Our ", "", "BK", "MP"})
    EXPECT_EXIT(SelectStoppingModel(key), testing::ExitedWithCode(502 % 256),
                Literal(StoppingListing))
        << key;
}

TEST_F(StoppingModelsTest, UnknownIonizationKeyListsTheRowsAndEndsWith503) {
  // "None", "Our" and "?" are stopping keys, which the ionization table does not accept.
  for (const char* key : {"None", "Our", "?", "zbl", ""})
    EXPECT_EXIT(SelectIonizationModel(key), testing::ExitedWithCode(503 % 256),
                Literal(IonizationListing))
        << key;
}

TEST_F(StoppingModelsTest, IonizationFractionsAtHandComputedPoints) {
  // q(y) at y = 0.01, 0.5, 1, 2; a negative value is returned as 0.
  const struct {
    IonizationFunction function;
    double q[4];
  } cases[] = {
      {IonizationZBL, {0.0, 0.33601127414459575, 0.5951558092116932, 0.8357239507738782}},
      {IonizationBK, {0.009157809483384627, 0.36871635449307405, 0.6014809589154859, 0.8411825738930794}},
      {IonizationCGJ, {0.0, 0.33535352750850145, 0.5866662909253479, 0.840146898324224}},
      {IonizationMP, {0.00011111111, 0.277777775, 0.7283932416122878, 0.9632420224246208}},
  };
  const double y[4] = {0.01, 0.5, 1.0, 2.0};
  for (const auto& c : cases)
    for (int n = 0; n < 4; ++n) ExpectRelative(c.function(y[n]), c.q[n]);
}

TEST_F(StoppingModelsTest, EffectiveChargeModelsAtHandComputedPoints) {
  // (model, ionization row, RS0, v, Z1, rs) -> stopping in eV/A.
  const struct {
    StoppingFunction model;
    int ionization;
    double rs0, v, Z1, rs, stopping;
  } cases[] = {
      {StoppingBK, 0, 1.0, 0.5, 5, 2.0, 12.977714105169687},   // low velocity, v < vR
      {StoppingBK, 0, 1.0, 3.0, 5, 2.0, 72.13635515746968},    // high-velocity stopping, v > vR
      {StoppingBK, 0, 1.0, 2.0, 5, 1.0, 372.56205437294966},   // high branch, low value smaller
      {StoppingBK, 2, 1.0, 0.8, 15, 1.2, 285.05214993223973},  // CGJ ionization
      {StoppingOurModel, 0, 1.85, 0.5, 5, 2.0, 15.50661213083889},
      {StoppingOurModel, 1, 1.85, 0.5, 5, 2.0, 19.88465063204236},
      {StoppingOurModel, 0, 4.0, 0.1, 14, 4.0, 0.077252632116595},
  };
  for (const auto& c : cases) {
    // The models read these globals, so they must be set before each call.
    IonizationModelIndex = c.ionization;
    CurrentRS0 = c.rs0;
    ExpectRelative(c.model(c.v, c.Z1, c.rs), c.stopping);
  }
}

TEST_F(StoppingModelsTest, BelowZ1Of2BothModelsGiveTheProtonStopping) {
  const double proton = 6.502350492601916;  // v = 0.5, rs = 2
  for (int ionization = 0; ionization < NumberOfModels; ++ionization) {
    IonizationModelIndex = ionization;
    for (double rs0 : {1.0, 1.85, 3.0}) {
      CurrentRS0 = rs0;
      for (double Z1 : {1.0, 1.9}) {
        // Below Z1 = 2, neither the ionization row nor RS0 changes the result.
        ExpectRelative(StoppingBK(0.5, Z1, 2.0), proton);
        ExpectRelative(StoppingOurModel(0.5, Z1, 2.0), proton);
      }
    }
  }
}

TEST_F(StoppingModelsTest, NoneAndHelpRowsGiveNoStopping) {
  // Row 0 and row 3 both give 0 at every velocity, including v = 0.
  for (int row : {0, 3})
    for (double v : {0.0, 0.5, 7.0}) EXPECT_EQ(StoppingModels[row].Function(v, 14, 2.0), 0.0);
}

TEST_F(StoppingModelsTest, SelectedStoppingFollowsTheSelectedRow) {
  IonizationModelIndex = 0;
  CurrentRS0 = 1.85;
  StoppingModelIndex = 1;
  // Exact equality shows SelectedStopping passes its arguments unchanged to the selected row's
  // function.
  EXPECT_EQ(SelectedStopping(0.5, 5, 2.0), StoppingBK(0.5, 5, 2.0));
  StoppingModelIndex = 2;
  EXPECT_EQ(SelectedStopping(0.5, 5, 2.0), StoppingOurModel(0.5, 5, 2.0));
}
