/*
 * Writes the keyword table back out as text, one "Name = value" line per keyword, in the table's
 * order. WriteKeyword formats one keyword by its kind. ParametersText gathers every keyword except
 * the XTAL2 ones into a string in the classic locale, and WriteParameters puts that string into
 * FileName through WriteFileAtomically. Dump writes all keywords, XTAL2 included, after a
 * file-name header, to any stream.
 */
#include <iomanip>
#include <iostream>
#include <locale>
#include <ostream>
#include <sstream>

#include "config/input.h"
#include "core/fatal.h"
#include "core/files.h"

namespace {
// Writes the first count entries, each followed by a comma, so three entries give "5,14,0,"; the
// span must hold at least count entries.
template <class T>
void WriteEntries(std::ostream& out, std::span<T> entries, int count) {
  for (int k = 0; k < count; ++k) out << entries[k] << ",";
}

// Calls Show of each element in list order; the element type decides the format.
template <class T>
void ShowAll(std::ostream& out, const List<T>& list) {
  for (const typename List<T>::Node* node = list.Begin; node; node = node->Next)
    node->Data.Show(out);
}
}  // namespace

// Line ends are written with std::endl, which leaves the pending field width to the
// first item of the value that follows.
std::ostream& WriteKeyword(std::ostream& out, const Keyword& keyword) {
  out << std::setw(25) << keyword.Name << " = ";
  // General notation with a forced decimal point and four significant digits: 28.086 prints as
  // 28.09 and 5.0 as 5.000. These flags stay set on the stream after the call.
  out.unsetf(std::ios::floatfield);
  out.setf(std::ios::showpoint);
  out.precision(4);
  // The width pads only the next item written: the number, the On/Off word, or, for text written
  // character by character, the first character alone.
  out.width(10);
  switch (keyword.Kind) {
    case ValueKind::INTEGER:
    case ValueKind::LONG:
      out << *keyword.As<std::int32_t*>() << std::endl;
      break;
    case ValueKind::REAL:
      out << *keyword.As<double*>() << std::endl;
      break;
    case ValueKind::VECTOR:
      PrintVector(out, *keyword.As<Vector*>()) << std::endl;
      break;
    case ValueKind::BOOLEAN:
      out << (*keyword.As<std::int32_t*>() ? "On" : "Off") << std::endl;
      break;
    case ValueKind::WORD:
    case ValueKind::STRING:
      for (char c : *keyword.As<TextField>().Text) out << c;
      out << std::endl;
      break;
    case ValueKind::ATOM_LIST:
      WriteEntries(out, keyword.As<std::span<std::int32_t>>(), N_ATOMS);
      out << std::endl;
      break;
    case ValueKind::LAYER_REALS:
    case ValueKind::REAL_LIST:
      WriteEntries(out, keyword.As<std::span<double>>(), MAXLAYER);
      out << std::endl;
      break;
    case ValueKind::ATOM:
      out << std::endl;
      ShowAll(out, *keyword.As<List<AtomSpecies>*>());
      out << std::endl << std::endl;
      break;
    case ValueKind::XTAL:
    case ValueKind::XTAL2:
      out << std::endl;
      ShowAll(out, *keyword.As<List<XtalSite>*>());
      out << std::endl << std::endl;
      break;
    case ValueKind::NEXT_LAYER:
      out << std::endl;
      ShowAll(out, *keyword.As<LayerBlock>().Layers);
      out << std::endl << std::endl;
      break;
    case ValueKind::NEXT_SIMULATION:
      out << std::endl;
      ShowAll(out, *keyword.As<CaseBlock>().Cases);
      out << std::endl << std::endl;
      break;
    case ValueKind::POTENTIAL: {
      out << std::endl;
      const PotentialTable& table = *keyword.As<PotentialTable*>();
      // Only nonzero codes are listed; each is written as an unsigned 16-bit number, so a stored
      // -1 would print as 65535.
      for (int Z1 = 0; Z1 < PotentialTableSize; ++Z1)
        for (int Z2 = 0; Z2 < PotentialTableSize; ++Z2)
          if (table[Z1][Z2] != 0)
            out << " Z1 = " << Z1 << ", Z2 = " << Z2
                << ", Type = " << static_cast<std::uint16_t>(table[Z1][Z2]) << std::endl;
      break;
    }
  }
  return out;
}

std::string Input::ParametersText() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  for (const List<Keyword>::Node* node = Keywords.Begin; node; node = node->Next)
    if (node->Data.Kind != ValueKind::XTAL2) WriteKeyword(out, node->Data);
  return out.str();
}

int Input::WriteParameters() {
  const std::string text = ParametersText();
  // A failed write is reported on standard error as a failure to open FileName and gives -1;
  // success gives 0.
  bool written =
      WriteFileAtomically(FileName, [&](std::ostream& out) { return bool(out << text); });
  if (!written) {
    std::cerr << "Error: Input::WriteParameters, Can't open " << FileName << std::endl;
    return -1;
  }
  return 0;
}

std::ostream& Dump(std::ostream& out, Input& input) {
  out << " Filename : " << input.FileName << std::endl << std::endl;
  for (const List<Keyword>::Node* node = input.Keywords.Begin; node; node = node->Next)
    WriteKeyword(out, node->Data);
  out << std::endl << std::endl;
  return out;
}
