/*
 * Checks the helpers that judge whether a skipped input word was meant as a keyword. OneEditApart
 * tells whether two strings differ by a single edit, and IsKeywordShaped checks a word's form.
 * MeantKeyword names the registered keyword a word resembles, or returns an empty string. The
 * fixture fills an Input with the keyword table before each test, so MeantKeyword searches the
 * same list the reader uses. Each test walks a table of cases and tags any failed expectation with
 * the word that caused it.
 */
#include "config/near_miss.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
// The keyword table of the system, as the reader holds it.
class NearMissTest : public ::testing::Test {
 protected:
  // Registering in the constructor gives every test a fresh Input whose Keywords list holds the
  // whole table, bound to this fixture's own members.
  NearMissTest() { RegisterKeywords(input, parameters, current, layer); }
  // An empty result means the word resembles no keyword, which the free-text test expects for
  // every word.
  std::string Meant(const std::string& word) { return MeantKeyword(word, input.Keywords); }

  SimulatorParameters parameters;
  SimulationCase current;
  Layer layer;
  // The second argument 1 is the mode the reader tests use for exact matching; 0 selects the
  // case-insensitive mode there.
  Input input{"case.in", 1};
};

TEST(OneEditApart, CountsOneAddedDroppedReplacedOrSwappedCharacter) {
  struct Case {
    const char* a;
    const char* b;
    bool apart;
  } cases[] = {
      {"NumberOfImplants", "NumberOfImplant", true},  // dropped at the end
      {"Temperature", "Temprature", true},            // dropped within
      {"Temperature", "Temperaturee", true},          // added
      {"Temperature", "Tenperature", true},           // replaced
      {"Temperature", "Tmeperature", true},           // neighbours swapped
      {"Temperature", "Temperature", false},          // the same
      {"Temperature", "Tmperatur", false},            // two dropped
      {"Temperature", "Tmeperatrue", false},          // two swaps
      {"ab", "ba", true},
      {"a", "", true},
      {"", "", false},
      {"abc", "cba", false},
  };
  // Each pair is checked in both orders, so the answer must not depend on which string is longer:
  // "a" against "" is an added character one way and a dropped one the other.
  for (const Case& c : cases) {
    EXPECT_EQ(OneEditApart(c.a, c.b), c.apart) << c.a << " " << c.b;
    EXPECT_EQ(OneEditApart(c.b, c.a), c.apart) << c.b << " " << c.a;
  }
}

TEST(IsKeywordShaped, ACapitalThenLettersDigitsAndUnderscores) {
  struct Case {
    const char* word;
    bool shaped;
  } cases[] = {
      {"Tilt", true},   {"B", true},  {"Wafer_2", true}, {"NumberOfIons", true},  {"tilt", false},
      {"pE", false},    {"7", false}, {"_Tilt", false},  {"Tilt:", false},        {"Tilt,", false},
      {"Tilt[", false}, {"", false},  {"Tilt-7", false}, {"\xc3\x84tzen", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKeywordShaped(c.word), c.shaped) << c.word;
}

// As the joined cases show, a word that starts with a keyword and goes on with a value names that
// keyword. Where two keywords fit, the longer one is expected: XTal2 rather than XTal for
// "XTal26".
TEST_F(NearMissTest, NamesTheKeywordThatAWordResembles) {
  struct Case {
    const char* word;
    const char* meant;
  } cases[] = {
      // But for case, whatever the length.
      {"energy", "ENERGY"},
      {"Energy", "ENERGY"},
      {"numberofimplants", "NumberOfImplants"},
      {"xtal", "XTal"},
      {"pe", "pE"},
      {"PE", "pE"},
      {"hstfile[", "HSTFile["},
      // Joined to a value.
      {"Dose=1e14", "Dose"},
      {"dose=1e14", "Dose"},
      {"Dose=", "Dose"},
      {"ENERGY:10000", "ENERGY"},
      {"ENERGY10000", "ENERGY"},
      {"Seed11802", "Seed1"},
      {"Tha-7", "Tha"},
      {"XTal26", "XTal2"},
      {"HSTFile[B_Si.", "HSTFile["},
      // One edit from a keyword of six or more characters.
      {"NumberOfImplant", "NumberOfImplants"},
      {"NumberOfImplats", "NumberOfImplants"},
      {"Temprature", "Temperature"},
      {"HSTFile", "HSTFile["},
      {"Stopping", "Stopping["},
      {"EDTFile]", "EDTFile["},
      {"HSTFile(", ""},
      {"Projectile", "Projectiles"},
      {"LatticeParameters", "LatticeParameter"},
      {"Angle", "Angles"},
      {"ENERGi", "ENERGY"},
  };
  for (const Case& c : cases) EXPECT_EQ(Meant(c.word), c.meant) << c.word;
}

// Free text between the entries: ordinary words, short words one edit from a short
// keyword, words with punctuation, numbers and units draw nothing.
TEST_F(NearMissTest, OrdinaryFreeTextResemblesNoKeyword) {
  const std::string text =
      "The implant of boron into silicon at room temperature, 7 degrees off the axis: the "
      "angle of tilt the stopping power and the ionization of the projectile decide the "
      "range. There was a seed then a pause. Does the amount matter? Doses Done Term Them "
      "Atoms Atop Wind Wine Seeds Seed Phil Chi chi be he we ph post dirt The Tho "
      "There killer filler angels tangles angle temperatures "
      "ionization stopping divergence, energies energy-loss Energy, Temperature. "
      "(Angles) ENERGY, Dose; Miller's 10 keV 1e14 at/cm^2 <100> 5.431 A 30.3 nm x y z "
      "a b c B Si As P In Ge # - = : [ ] 1/4 Plot Init";
  // Splitting on whitespace leaves punctuation attached, so "Energy," and "(Angles)" reach the
  // lookup as they stand. They must name nothing, unlike the bare "Energy" or "ENERGY:10000"
  // above.
  std::istringstream words(text);
  std::string word;
  while (words >> word) EXPECT_EQ(Meant(word), "") << word;
}
}  // namespace
