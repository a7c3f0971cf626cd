// The input records: parameter defaults, atom species and the printers of sites,
// layers and cases in the echo's number format.
#include <gtest/gtest.h>

#include <sstream>

#include "config/atom.h"
#include "config/case.h"
#include "config/layer.h"
#include "config/parameters.h"

namespace {
// The echo's number format: 4 significant digits, decimal point always shown.
std::ostringstream EchoStream() {
  std::ostringstream out;
  // Four significant digits with the point always shown: 28.086 prints as 28.09, 519 as 519.0 and
  // 0 as 0.000, the forms the expected strings below rely on.
  out.precision(4);
  out.setf(std::ios::showpoint);
  return out;
}

TEST(SetDefaults, RestoresTheParameterBlockAndTheProcessWideValues) {
  SimulatorParameters p;
  p.InteractionRadius = 1.0;
  p.FLAT = Vector(0, 0, 1);
  p.HSTFile = "x";
  p.MaxIterationsPerImplant = 3;
  CurrentRS0 = 3.0;
  StoppingModelIndex = 7;
  IonizationModelIndex = 7;
  SpecificPotentialTable[5][14] = 2;
  CurrentProjectiles[0] = 5;
  // SetDefaults restores not only the block but also the process-wide CurrentRS0, the two model
  // indices, the potential table and CurrentProjectiles. Text defaults end with one space, the
  // form the reader gives texts.
  p.SetDefaults();
  EXPECT_EQ(p.InteractionRadius, 2.7155);
  EXPECT_EQ(p.FLAT, NullVector);
  EXPECT_EQ(p.ABC, Vector(1, 0, 0));
  EXPECT_EQ(p.HSTFile, "Histo1D. ");
  EXPECT_EQ(p.Stopping, "Our ");
  EXPECT_EQ(p.Ionization, "ZBL ");
  EXPECT_EQ(p.GPPlot, "");
  EXPECT_EQ(p.MaxIterationsPerImplant, 100000);
  EXPECT_EQ(p.MinImpact2, 1e10);
  EXPECT_EQ(p.Therm, 1);
  EXPECT_EQ(p.FullDoseOutput, 1);
  EXPECT_EQ(p.PAUSE, 0);
  EXPECT_EQ(CurrentRS0, 1.8);
  EXPECT_EQ(StoppingModelIndex, 2);
  EXPECT_EQ(IonizationModelIndex, 1);
  EXPECT_EQ(SpecificPotentialTable[5][14], 0);
  EXPECT_EQ(CurrentProjectiles[0], 0);
}

TEST(AtomSpecies, TheDefaultIsHydrogen) {
  AtomSpecies h;
  EXPECT_EQ(h.Symbol(), "H");
  EXPECT_EQ(h.Z, 1);
  EXPECT_EQ(h.W, 1.0);
  EXPECT_EQ(h.TDebye, 0.0);
  EXPECT_EQ(h.TAmp, 0.0);
}

// Symbol keeps at most two characters, so "Sil" shows as "Si". Equality compares symbol, mass and
// Z, and a mass of 28.0 against 28.086 is enough to differ.
TEST(AtomSpecies, KeepsTwoSymbolCharactersAndComparesSymbolMassAndZ) {
  AtomSpecies si("Si", 28.086, 14, 519.0), b("B", 11.0, 5, 519.0), si3("Sil", 28.086, 14, 300.0);
  EXPECT_EQ(b.Symbol(), "B");
  EXPECT_EQ(si3.Symbol(), "Si");
  EXPECT_TRUE(si == si3);  // the Debye temperature is not compared
  EXPECT_FALSE(si == b);
  EXPECT_FALSE(si == AtomSpecies("Si", 28.0, 14, 519.0));
}

TEST(AtomSpeciesDeathTest, ConstructorAndSymbolAreChecked) {
  // A failed check ends the process with the failed condition and the source file in its message.
  // The weight must be positive and Z lie between 1 and 102, so Z 103 dies; a symbol must start
  // with a capital.
  EXPECT_DEATH(AtomSpecies("Si", 0.0, 14, 519.0), "WC>0.0 && ZC>0 && ZC<103, file atom.cpp");
  EXPECT_DEATH(AtomSpecies("Xx", 300.0, 103, 519.0), "WC>0.0 && ZC>0 && ZC<103");
  EXPECT_DEATH(AtomSpecies("si", 28.0, 14, 519.0),
               "TC\\[0\\]>='A' && TC\\[0\\]<='Z', file atom.cpp");
}

TEST(AtomSpecies, ShowsItsFieldsInTheStreamsFormat) {
  AtomSpecies si("Si", 28.086, 14, 519.0);
  si.TAmp = 0.0790;
  std::ostringstream out = EchoStream();
  si.Show(out);
  EXPECT_EQ(out.str(), "[Si]\tW =     28.09 amu, Z =  14, TDebye = 519.0 K, TAmp =    0.07900 A\n");
}

TEST(XtalSite, ShowsOneOrTwoSpecies) {
  XtalSite single;
  single.Pos = Vector(0.25, 0.25, 0.25);
  single.Atom1 = single.Atom2 = 2;
  single.Fraction = 1.0;
  single.Type = 6;
  single.Energy1 = single.Energy2 = 15.0;
  XtalSite alloy = single;
  alloy.Atom2 = 3;
  alloy.Fraction = 0.25;
  alloy.Type = 0;  // no display name
  alloy.Energy2 = 12.0;
  std::ostringstream out = EchoStream();
  single.Show(out);
  alloy.Show(out);
  // For a two-species site, Fraction belongs to the first species and the rest to the second: 0.25
  // prints as 25.00% and 75.00%, with energies "15.00/12.00". A single species prints neither.
  EXPECT_EQ(
      out.str(),
      "    Atom 2 : FACE CENTERED(    0.2500,    0.2500,    0.2500 ) 15.00 eV\n"
      "    Atom 2 (25.00%)/3 (75.00%) : (    0.2500,    0.2500,    0.2500 ) 15.00/12.00 eV\n");
}

TEST(LatticeTypeName, NamesTheSixTypes) {
  const char* names[] = {"",
                         "PRIMITIVE",
                         "BODY CENTERED",
                         "A END CENTERED",
                         "B END CENTERED",
                         "C END CENTERED",
                         "FACE CENTERED",
                         ""};
  // Only types 1 to 6 have names; 0, 7 and -1 give an empty string.
  for (int type = 0; type <= 7; ++type) EXPECT_STREQ(LatticeTypeName(type), names[type]);
  EXPECT_STREQ(LatticeTypeName(-1), "");
}

TEST(Layer, ShowsItsKindRangeTableAndSites) {
  const char* kinds[] = {"CRISTALLINE", "POLYCRISTALLINE", "AMORPHOUS", "UNKNOWN"};
  // Amorphous values 0 to 2 name the kinds, and 3 shows UNKNOWN. An odd EDTCreate marks the table
  // "(new)", an even one "(old)". The lattice 5.431 and the right angles are defaults that appear
  // without being set.
  for (int amorphous = 0; amorphous <= 3; ++amorphous) {
    Layer layer;
    layer.Amorphous = amorphous;
    layer.XMax = 100.0;
    layer.EDTFile = "si.edt ";
    layer.EDTCreate = amorphous % 2;
    XtalSite site;
    site.Atom1 = site.Atom2 = 1;
    site.Fraction = 1.0;
    site.Type = 1;
    site.Energy1 = site.Energy2 = 15.0;
    layer.Sites.Add(site);
    std::ostringstream out = EchoStream();
    layer.Show(out);
    EXPECT_EQ(out.str(), std::string("\n==> ") + kinds[amorphous] +
                             " layer ( 0.000 to 100.0 ) A\n"
                             "    LatticeParameter (     5.431,     5.431,     5.431 ) A\n"
                             "    Angles           (     90.00,     90.00,     90.00 )\n"
                             "    EDTFile          ' si.edt '" +
                             (amorphous % 2 ? " (new)\n" : " (old)\n") +
                             "\n"
                             "    Atom 1 : PRIMITIVE(     0.000,     0.000,     0.000 ) 15.00 eV\n"
                             "\n");
    layer.Sites.DeleteAll();
  }
}

TEST(SimulationCase, ShowsTheDefaultCase) {
  SimulationCase c;
  std::ostringstream out = EchoStream();
  c.Show(out);
  // The default case has one implanted atom and an RS0 of 1.850 in each of five entries, closed by
  // "0.0".
  EXPECT_EQ(out.str(),
            "Implanted atom = 1\n"
            "Energy         = 200.0 eV\n"
            "Tha, Phi       = 0.000, 0.000\tDivergency     = 0.000\n"
            "Implants       = 10\t\tDose           = 1.000e+13at/cm^2\n"
            "DoseSplitting  Off\n"
            "Temperature    = 300.0\t\tRare Event     = 0\n"
            "RS0            = 1.850,1.850,1.850,1.850,1.850,0.0\n\n");
}

TEST(SimulationCase, ShowsAMoleculeAlongDirWithItsChunks) {
  SimulationCase c;
  c.Projectiles[0] = 5;
  c.Projectiles[1] = 14;
  c.Miller = 1;
  c.DIR = Vector(1, 1, 0);
  c.DoseSplitting = 1;
  c.DoseDistribution[0] = 1e14;
  c.DoseDistribution[2] = 2e14;
  std::ostringstream out = EchoStream();
  c.Show(out);
  std::string text = out.str();
  // For this molecule the header becomes "Implanted atoms" and lists all ten entries. With Miller
  // 1, DIR is shown in place of Tha and Phi.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Implanted atoms 5, 14, 0, 0, 0, 0, 0, 0, 0, 0\n");
  EXPECT_NE(
      text.find("DIR            = (     1.000,     1.000,     0.000 )\tDivergency     = 0.000\n"),
      std::string::npos);
  // With DoseSplitting on, DoseDistribution follows "On". The zero at index 1 does not appear
  // between the two doses, and "0.0" closes the list.
  EXPECT_NE(text.find("DoseSplitting  On\nDoseDistribution = 1.000e+14,2.000e+14,0.0\n"),
            std::string::npos);
}
}  // namespace
