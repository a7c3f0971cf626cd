/*
 * Reads a file of keywords and values into the storage that the keyword table points at.
 * ReadParameters splits the file into tokens, matches each to a Keyword by name and hands it to a
 * ValueReader. The ValueReader reads the value by the keyword's kind, checks every number against
 * the keyword's ranges and stores it. Words that name no keyword are skipped, with a warning when
 * they resemble one. EntryLines follows along to catch shared sites and repeated symbols, and at
 * the end of the file the current layer and case are appended to their lists.
 */
#include "config/input.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <utility>

#include "config/entry_lines.h"
#include "config/input_warnings.h"
#include "config/near_miss.h"
#include "core/fatal.h"

Keyword::Keyword(std::string name, ValueKind kind, KeywordStorage storage)
    : Name(std::move(name)), Kind(kind), Storage(storage) {}

// Every item that a ValueReader checks must have a range here; an item without one ends in an
// assertion failure instead of a return.
const KeywordRange& Keyword::Range(const char* item) const {
  for (const KeywordRange& range : Ranges)
    if (std::strcmp(range.Item, item) == 0) return range;
  AssertionFailed("the keyword has a range for the item", __FILE__, __LINE__);
}

bool KeywordRange::Holds(double value) const {
  // isfinite refuses NaN and infinities before the bounds are compared; each bound is included or
  // excluded as its Bound says.
  return std::isfinite(value) && (LowerBound == Bound::Included ? value >= Lower : value > Lower) &&
         (UpperBound == Bound::Included ? value <= Upper : value < Upper);
}

namespace {
// A number of a range message: ten significant digits, so a bound reads as written.
std::string RangeNumber(double number) {
  std::ostringstream text;
  // The classic locale keeps the decimal point a period. With ten digits, 1e14 prints as 1e+14 and
  // 0.25 as 0.25.
  text.imbue(std::locale::classic());
  text.precision(10);
  text << number;
  return text.str();
}
}  // namespace

std::string KeywordRange::Describe() const {
  // A lower bound of 0 included and an upper bound of 5 excluded, with unit A, reads "at least 0
  // and below 5 A".
  std::string text = (LowerBound == Bound::Included ? "at least " : "above ") + RangeNumber(Lower) +
                     (UpperBound == Bound::Included ? " and at most " : " and below ") +
                     RangeNumber(Upper);
  if (*Unit) text += std::string(" ") + Unit;
  return text;
}

Input::Input(std::string fileName, int caseSensitive)
    : FileName(std::move(fileName)), CaseSensitive(caseSensitive) {}

// The keyword list is owned by the reader and freed with it.
Input::~Input() { Keywords.DeleteAll(); }

void Input::Add(const Keyword& keyword) { Keywords.Add(keyword); }

namespace {
bool SameName(const std::string& token, const std::string& name, int caseSensitive) {
  if (caseSensitive) return token == name;
  if (token.size() != name.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    unsigned char a = token[i], b = name[i];
    // Only ASCII a to z are folded to upper case, by subtracting 32; every other byte must match
    // exactly, and the lengths must already be equal.
    if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b)) return false;
  }
  return true;
}

// Reads the value of one keyword and stores it; a keyword is stored whole or not at all.
class ValueReader {
 public:
  // Holds references to the token reader, keyword and file name, so it must not outlive them;
  // ReadParameters makes one per keyword entry and drops it after Read.
  ValueReader(TokenReader& in, Keyword& keyword, const std::string& fileName)
      : in_(in), keyword_(keyword), file_(fileName) {}

  ReadResult Read();

 private:
  ReadResult Text(TextField field, bool words);
  ReadResult Numbers(int capacity, const char* limitName, std::array<double, N_ATOMS>& values,
                     int& count);
  void Fits(ReadResult result, const std::string& what);
  void Within(const char* item, double value);
  void Within(const char* item, const Vector& value);
  [[noreturn]] void Fail(int status, const std::string& what);

  TokenReader& in_;
  Keyword& keyword_;
  const std::string& file_;
};

void ValueReader::Fail(int status, const std::string& what) {
  Fatal(status,
        "# Error: Input::ReadParameters, " + keyword_.Name + " " + what + " in " + file_ + "\n");
}

// A value read well but too large for its 32-bit field ends the process.
void ValueReader::Fits(ReadResult result, const std::string& what) {
  // Only OutOfRange is handled here; other failures go back to the caller, which reports the word
  // it could not read.
  if (result == ReadResult::OutOfRange)
    Fail(ExitStatus::InputSyntax,
         what + " \"" + Printable(in_.LastWord()) + "\" does not fit a 32-bit integer");
}

// A number outside the range of its keyword (or of the item of a compound value) ends
// the process before anything is built from it.
void ValueReader::Within(const char* item, double value) {
  const KeywordRange& range = keyword_.Range(item);
  if (range.Holds(value)) return;
  // An empty item names the keyword alone.
  const std::string name = *item ? keyword_.Name + " " + item : keyword_.Name;
  Fatal(ExitStatus::InconsistentInput, "# Error: Input::ReadParameters, " + name + " " +
                                           RangeNumber(value) + " in " + file_ +
                                           " lies outside its range: " + range.Describe() + "\n");
}

void ValueReader::Within(const char* item, const Vector& value) {
  // Each component is checked against the one range; the first component outside it ends the
  // process.
  for (double component : {value.x, value.y, value.z}) Within(item, component);
}

ReadResult ValueReader::Text(TextField field, bool words) {
  std::string text, word;
  if (!words) {
    if (!in_.Next(word)) return ReadResult::Unreadable;
    text = word;
  } else {
    // Words up to one that starts with "]" are joined, each followed by one space, so the text
    // ends in a space. The loop stops once the text exceeds the capacity, so a missing "]" fails
    // on length instead of taking in the rest of the file. Reaching the end of the input before a
    // "]" is fatal.
    for (;;) {
      if (!in_.Next(word))
        Fatal(ExitStatus::InputSyntax,
              "# Error: Input::ReadParameters, Incomplete string in " + file_ + "\n");
      if (word[0] == ']') break;
      text += word;
      text += ' ';
      if (text.size() > field.Capacity) break;
    }
  }
  if (text.size() > field.Capacity)
    Fail(ExitStatus::InputSyntax, "text is longer than " + std::to_string(field.Capacity) +
                                      " characters (is its \"]\" missing?)");
  *field.Text = text;
  return ReadResult::Ok;
}

// Numbers up to the 0 that ends the list, at most capacity of them before it.
ReadResult ValueReader::Numbers(int capacity, const char* limitName,
                                std::array<double, N_ATOMS>& values, int& count) {
  for (count = 0;; ++count) {
    double number;
    if (in_.NextNumber(number) != ReadResult::Ok) return ReadResult::Unreadable;
    // A zero ends the list, so zero cannot be an entry. With capacity 3, "1 2 3 0" gives count 3,
    // while "1 2 3 4" ends the process at the 4.
    if (number == 0.0) return ReadResult::Ok;
    if (count == capacity)
      Fatal(ExitStatus::InputListEnd, "# Error: Input::ReadParameters, " + keyword_.Name +
                                          " token must end with 0.0\n" + limitName + " = " +
                                          std::to_string(capacity) + "\n");
    values[count] = number;
  }
}

ReadResult ValueReader::Read() {
  ReadResult result = ReadResult::Ok;
  switch (keyword_.Kind) {
    case ValueKind::INTEGER:
    case ValueKind::LONG: {
      std::int32_t value;
      // Truncated to a 32-bit integer. An overflow is fatal through Fits; any other failure leaves
      // the field untouched.
      result = in_.NextTruncated(value);
      Fits(result, "value");
      if (result != ReadResult::Ok) break;
      Within("", value);
      *keyword_.As<std::int32_t*>() = value;
      break;
    }
    case ValueKind::REAL: {
      double value;
      result = in_.NextNumber(value);
      if (result != ReadResult::Ok) break;
      Within("", value);
      *keyword_.As<double*>() = value;
      break;
    }
    case ValueKind::WORD:
      result = Text(keyword_.As<TextField>(), false);
      break;
    case ValueKind::STRING:
      result = Text(keyword_.As<TextField>(), true);
      break;
    case ValueKind::VECTOR: {
      Vector v;
      result = in_.NextNumber(v.x);
      if (result == ReadResult::Ok) result = in_.NextNumber(v.y);
      if (result == ReadResult::Ok) result = in_.NextNumber(v.z);
      if (result != ReadResult::Ok) break;
      Within("", v);
      *keyword_.As<Vector*>() = v;
      break;
    }
    case ValueKind::ATOM: {
      AtomSpecies species;
      // Z, W and TDebye are checked before the species is appended, so a species outside its
      // ranges never enters the list.
      result = AtomSpecies::Read(in_, species);
      Fits(result, "atomic number");
      if (result != ReadResult::Ok) break;
      Within("Z", species.Z);
      Within("W", species.W);
      Within("TDebye", species.TDebye);
      keyword_.As<List<AtomSpecies>*>()->Add(species);
      break;
    }
    case ValueKind::XTAL: {
      XtalSite site;
      std::int32_t species = 0, type = 0;
      double energy = 0.0;
      result = in_.NextInteger(species);
      if (result == ReadResult::Ok) result = in_.NextInteger(type);
      if (result == ReadResult::Ok) result = in_.NextNumber(site.Pos.x);
      if (result == ReadResult::Ok) result = in_.NextNumber(site.Pos.y);
      if (result == ReadResult::Ok) result = in_.NextNumber(site.Pos.z);
      if (result == ReadResult::Ok) result = in_.NextNumber(energy);
      Fits(result, "species or type");
      if (result != ReadResult::Ok) break;
      Within("species", species);
      Within("type", type);
      Within("position", site.Pos);
      Within("energy", energy);
      // A single-species site: both atoms are the same, the fraction is 1, and one energy serves
      // both.
      site.Atom1 = site.Atom2 = species;
      site.Fraction = 1.0;
      site.Type = type;
      site.Energy1 = site.Energy2 = energy;
      keyword_.As<List<XtalSite>*>()->Add(site);
      break;
    }
    case ValueKind::XTAL2: {
      XtalSite site;
      result = XtalSite::Read(in_, site);
      Fits(result, "species or type");
      if (result != ReadResult::Ok) break;
      Within("species", site.Atom1);
      Within("species", site.Atom2);
      Within("fraction", site.Fraction);
      Within("type", site.Type);
      Within("position", site.Pos);
      Within("energy", site.Energy1);
      Within("energy", site.Energy2);
      keyword_.As<List<XtalSite>*>()->Add(site);
      break;
    }
    case ValueKind::NEXT_LAYER: {
      LayerBlock block = keyword_.As<LayerBlock>();
      // Resetting the current layer afterwards leaves it empty for the entries that follow
      // NextLayer.
      block.Layers->Add(*block.Current);
      *block.Current = Layer();  // the appended copy keeps the site nodes
      break;
    }
    case ValueKind::NEXT_SIMULATION: {
      CaseBlock block = keyword_.As<CaseBlock>();
      // The current case is appended but not reset, so the next case starts from every value of
      // this one and only the keywords after NextSimulation change it.
      block.Cases->Add(*block.Current);
      break;
    }
    case ValueKind::POTENTIAL: {
      std::int32_t Z1 = 0, Z2 = 0, code = 0;
      result = in_.NextInteger(Z1);
      if (result == ReadResult::Ok) result = in_.NextInteger(Z2);
      if (result == ReadResult::Ok) result = in_.NextInteger(code);
      Fits(result, "value");
      if (result != ReadResult::Ok) break;
      Within("Z", Z1);
      Within("Z", Z2);
      Within("code", code);
      // The assertion checks both indexes against the table size, independently of what the Z
      // ranges allow.
      Assert(Z1 >= 0 && Z1 < PotentialTableSize && Z2 >= 0 && Z2 < PotentialTableSize);
      (*keyword_.As<PotentialTable*>())[Z1][Z2] = static_cast<std::int16_t>(code);
      break;
    }
    case ValueKind::ATOM_LIST: {
      std::array<double, N_ATOMS> values{};
      int count = 0;
      result = Numbers(N_ATOMS, "N_ATOMS", values, count);
      if (result != ReadResult::Ok) break;
      std::array<std::int32_t, N_ATOMS> entries{};
      // Each entry is truncated to an integer and range-checked. The whole field of N_ATOMS is
      // then overwritten with zeros after the entries read, so "5 14 0" leaves 5, 14, 0, 0 and so
      // on.
      for (int k = 0; k < count; ++k) {
        if (!TruncateToInteger(values[k], entries[k]))
          Fail(ExitStatus::InputSyntax,
               "entry " + MessageNumber(values[k]) + " does not fit a 32-bit integer");
        Within("", entries[k]);
      }
      std::span<std::int32_t> field = keyword_.As<std::span<std::int32_t>>();
      Assert(field.size() >= static_cast<std::size_t>(N_ATOMS));
      for (int k = 0; k < N_ATOMS; ++k) field[k] = entries[k];
      break;
    }
    case ValueKind::LAYER_REALS:
    case ValueKind::REAL_LIST: {
      std::array<double, N_ATOMS> values{};
      int count = 0;
      result = Numbers(MAXLAYER, "MAXLAYER", values, count);
      if (result != ReadResult::Ok) break;
      for (int k = 0; k < count; ++k) Within("", values[k]);
      std::span<double> field = keyword_.As<std::span<double>>();
      Assert(field.size() >= static_cast<std::size_t>(MAXLAYER));
      bool propagate = keyword_.Kind == ValueKind::LAYER_REALS;
      // LAYER_REALS fills the layers past the list with its last value and REAL_LIST fills them
      // with zeros: over four layers, "1.5 2 0" gives 1.5, 2, 2, 2 or 1.5, 2, 0, 0. An empty
      // LAYER_REALS list has no last value, so the field is kept.
      if (propagate && count == 0) {
        WarnAboutInput("# Warning: Input::ReadParameters, " + keyword_.Name +
                       " lists no value before its 0; the earlier values are kept\n");
        break;
      }
      for (int k = 0; k < MAXLAYER; ++k)
        field[k] = k < count ? values[k] : propagate ? values[count - 1] : 0.0;
      break;
    }
    case ValueKind::BOOLEAN: {
      std::string word;
      if (!in_.Next(word)) {
        result = ReadResult::Unreadable;
        break;
      }
      std::int32_t& flag = *keyword_.As<std::int32_t*>();
      // Only these exact spellings are accepted, case included; any other word is fatal.
      if (word == "On" || word == "Yes" || word == "1") {
        flag = 1;
      } else if (word == "Off" || word == "No" || word == "0") {
        flag = 0;
      } else {
        Fatal(ExitStatus::InputBoolean,
              "# Boolean error (" + keyword_.Name + ") in: " + file_ + "\n");
      }
      break;
    }
  }
  // Kinds that read no value, such as NextLayer and NextSimulation, return Ok.
  return result;
}

// The first keyword whose name matches the token, or null.
Keyword* FindKeyword(List<Keyword>& keywords, const std::string& token, int caseSensitive) {
  for (List<Keyword>::Node* node = keywords.Begin; node; node = node->Next)
    if (SameName(token, node->Data.Name, caseSensitive)) return &node->Data;
  return nullptr;
}

Keyword* FindKind(List<Keyword>& keywords, ValueKind kind) {
  for (List<Keyword>::Node* node = keywords.Begin; node; node = node->Next)
    if (node->Data.Kind == kind) return &node->Data;
  return nullptr;
}
}  // namespace

// A skipped word that resembles a keyword is named with the keyword it resembles; one
// only shaped like a keyword is named when a number follows it on its line (the
// caller tells, at the next word).
bool Input::WarnIfMeant(const std::string& word, int line) const {
  // Silent warnings or a case-insensitive reading give no warning and no deferral. The result is
  // true only for a word shaped like a keyword that resembles none, so the caller waits for the
  // next word.
  if (Warnings == InputWarnings::Silent || !CaseSensitive) return false;
  const std::string meant = MeantKeyword(word, Keywords);
  if (meant.empty()) return IsKeywordShaped(word);
  WarnAboutInput("# Warning: " + FileName + " line " + std::to_string(line) + ": \"" +
                 Printable(word) + "\" is not a keyword (" + meant + "?); it is skipped\n");
  return false;
}

void Input::WarnSkipped(const std::string& word, int line) const {
  // Does not test Warnings itself; ReadParameters calls it only after WarnIfMeant returned true,
  // which needs warnings on.
  WarnAboutInput("# Warning: " + FileName + " line " + std::to_string(line) + ": \"" +
                 Printable(word) + "\" is not a keyword; it is skipped\n");
}

int Input::ReadParameters(int noAppend) {
  struct stat status;
  std::ifstream file;
  // Only a regular file is an input: a directory opens but cannot be read.
  if (stat(FileName.c_str(), &status) == 0 && S_ISREG(status.st_mode)) file.open(FileName);
  // A missing, unreadable or non-regular file ends the process.
  if (!file.is_open())
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: Input::ReadParameters, Can't open " + FileName + "\n");

  TokenReader in(file);
  EntryLines lines(Keywords, FileName, Warnings);
  int found = 0;
  std::string token;
  // A skipped word shaped like a keyword, and its line: it is warned about when the next
  // word is a number on the same line ("Tilt 7").
  std::string shaped;
  int shapedLine = 0;
  // The line of the token just read, taken before a value read moves the reader on.
  while (in.Next(token)) {
    const int line = in.Line();
    double number;
    // A deferred shaped word is warned about only when the very next token is a number on its
    // line; otherwise it is dropped without a word.
    if (!shaped.empty() && line == shapedLine && ParseNumber(token, number))
      WarnSkipped(shaped, shapedLine);
    shaped.clear();
    Keyword* keyword = FindKeyword(Keywords, token, CaseSensitive);
    if (!keyword) {
      if (WarnIfMeant(token, line)) {
        shaped = token;
        shapedLine = line;
      }
      // Words that name no keyword are skipped, so free text between entries passes.
      continue;
    }
    // Counts every keyword entry read, repeats included.
    ++found;
    // The layer's sites are checked before NextLayer moves the layer into the list and resets it.
    if (keyword->Kind == ValueKind::NEXT_LAYER) lines.LayerClosed();
    if (ValueReader(in, *keyword, FileName).Read() != ReadResult::Ok) {
      const std::string& word = in.LastWord();
      // At the end of the file with nothing read, the message gives the keyword's own line;
      // otherwise it gives the reader's line and the word that failed.
      const bool atEnd = in.AtEnd() && word.empty();
      Fatal(ExitStatus::InputSyntax, "# Error: Input::ReadParameters, " + FileName + " line " +
                                         std::to_string(atEnd ? line : in.Line()) +
                                         ": the value of " + keyword->Name + " cannot be read " +
                                         (atEnd ? std::string("at the end of the file")
                                                : "from \"" + Printable(word) + "\"") +
                                         "\n");
    }
    // The line passed is the keyword's, and Stored runs after the append, so it matches the last
    // site or species.
    lines.Stored(*keyword, line);
  }
  file.close();
  // The last layer is checked here as well, since no NextLayer closes it.
  lines.LayerClosed();

  // With noAppend 0 the file needs no closing NextLayer or NextSimulation, because the current
  // layer and case are appended here; after a final NextLayer the appended layer is the empty
  // reset one.
  if (!noAppend) {
    // The end of the file closes the current layer and the current case.
    if (Keyword* nextLayer = FindKind(Keywords, ValueKind::NEXT_LAYER)) {
      LayerBlock block = nextLayer->As<LayerBlock>();
      block.Layers->Add(*block.Current);
    }
    if (Keyword* nextSimulation = FindKind(Keywords, ValueKind::NEXT_SIMULATION)) {
      CaseBlock block = nextSimulation->As<CaseBlock>();
      block.Cases->Add(*block.Current);
    }
  }
  // The number of keyword entries read.
  return found;
}
