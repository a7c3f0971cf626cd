/*
 * Prints the layers and their basis sites as readable text and reads one basis site from the token
 * stream; the process-wide layer list is created here on the heap. Layer::Show writes the header
 * lines and then hands each site to XtalSite::Show in list order.
 */
#include "config/layer.h"

#include <ostream>

// Never destroyed: the list lives until the process ends, also through a fatal exit.
List<Layer>& Layers = *new List<Layer>;

// Index 0 is the empty name, so any code outside 1 to 6 falls back to it rather than reading past
// the array.
const char* LatticeTypeName(int type) {
  static const char* const names[] = {"",
                                      "PRIMITIVE",
                                      "BODY CENTERED",
                                      "A END CENTERED",
                                      "B END CENTERED",
                                      "C END CENTERED",
                                      "FACE CENTERED"};
  return type >= 1 && type <= 6 ? names[type] : names[0];
}

std::ostream& XtalSite::Show(std::ostream& out) const {
  // Only a Fraction of exactly 1.0 counts as one species; Fraction 0.25 prints as 25%/75% with
  // both species and both energies.
  bool single = Fraction == 1.0;
  if (single) {
    out << "    Atom " << Atom1 << " : ";
  } else {
    out << "    Atom " << Atom1 << " (" << Fraction * 100 << "%)/" << Atom2 << " ("
        << (1 - Fraction) * 100 << "%) : ";
  }
  out << LatticeTypeName(Type);
  PrintVector(out, Pos) << " ";
  if (single) {
    out << Energy1 << " eV\n";
  } else {
    out << Energy1 << "/" << Energy2 << " eV\n";
  }
  return out;
}

// Fields are read in this fixed order into a local copy, stopping at the first result that is not
// Ok; site is assigned only after all nine succeed.
ReadResult XtalSite::Read(TokenReader& in, XtalSite& site) {
  XtalSite read;
  ReadResult result = in.NextInteger(read.Atom1);
  if (result == ReadResult::Ok) result = in.NextInteger(read.Atom2);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Fraction);
  if (result == ReadResult::Ok) result = in.NextInteger(read.Type);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Pos.x);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Pos.y);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Pos.z);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Energy1);
  if (result == ReadResult::Ok) result = in.NextNumber(read.Energy2);
  if (result == ReadResult::Ok) site = read;
  return result;
}

std::ostream& Layer::Show(std::ostream& out) const {
  static const char* const kinds[] = {"CRISTALLINE layer", "POLYCRISTALLINE layer",
                                      "AMORPHOUS layer"};
  out << "\n==> " << (Amorphous >= 0 && Amorphous <= 2 ? kinds[Amorphous] : "UNKNOWN layer")
      << " ( " << XMin << " to " << XMax << " ) A" << std::endl;
  out << "    LatticeParameter ";
  PrintVector(out, LatticeParameter) << " A" << std::endl;
  out << "    Angles           ";
  PrintVector(out, Angles) << std::endl;
  out << "    EDTFile          ' " << EDTFile << "'" << (EDTCreate ? " (new)\n" : " (old)\n");
  out << std::endl;
  for (const List<XtalSite>::Node* node = Sites.Begin; node; node = node->Next)
    node->Data.Show(out);
  out << std::endl;
  return out;
}
