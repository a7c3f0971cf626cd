// The manual of the input, docs/input.md, against the keyword table: every keyword has
// its entry, in the order of the parameter echo, with the kind, scope, default, unit
// and range that the code gives it, and no entry names a keyword that does not exist.
// Each entry is a heading "#### `NAME`" followed by a table whose one row reads
// "| kind | scope | default | unit | range |". The worked examples' comments hold no
// keyword, so that they read the same whether or not comments are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/input_support.h"

namespace {
using ManualTest = InputTest;

struct Entry {
  std::string Name;
  int Line = 0;
  std::vector<std::string> Cells;  // kind, scope, default, unit, range
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(Trim(cell));
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

// The keyword entries of the manual in their order.
std::vector<Entry> ManualEntries() {
  std::ifstream in(std::string(KESTRANE_SOURCE_DIR) + "/docs/input.md");
  EXPECT_TRUE(in.is_open()) << "docs/input.md";
  std::vector<Entry> entries;
  const std::string heading = "#### `";
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind(heading, 0) == 0 && line.size() > heading.size() + 1 && line.back() == '`') {
      entries.push_back({line.substr(heading.size(), line.size() - heading.size() - 1), number, {}});
    } else if (!entries.empty() && entries.back().Cells.empty() && line.rfind("| ", 0) == 0 &&
               line.rfind("| kind ", 0) != 0) {
      entries.back().Cells = Cells(line);
    }
  }
  return entries;
}

const char* KindWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::INTEGER:
    case ValueKind::LONG:
      return "integer";
    case ValueKind::REAL:
      return "real";
    case ValueKind::WORD:
      return "word";
    case ValueKind::VECTOR:
      return "three reals";
    case ValueKind::ATOM:
      return "species";
    case ValueKind::XTAL:
      return "basis site";
    case ValueKind::XTAL2:
      return "alloy basis site";
    case ValueKind::NEXT_LAYER:
    case ValueKind::NEXT_SIMULATION:
      return "separator";
    case ValueKind::STRING:
      return "text";
    case ValueKind::POTENTIAL:
      return "potential entry";
    case ValueKind::LAYER_REALS:
      return "list of reals ended by 0, one per layer";
    case ValueKind::ATOM_LIST:
      return "list of integers ended by 0";
    case ValueKind::BOOLEAN:
      return "flag";
    case ValueKind::REAL_LIST:
      return "list of reals ended by 0";
  }
  return "";
}

// The kinds whose keyword adds records or separates them: no default value.
bool AddsRecords(ValueKind kind) {
  return kind == ValueKind::ATOM || kind == ValueKind::XTAL || kind == ValueKind::XTAL2 ||
         kind == ValueKind::POTENTIAL || kind == ValueKind::NEXT_LAYER ||
         kind == ValueKind::NEXT_SIMULATION;
}

// Where the value is stored, for the kinds that store into a record.
const void* Address(const KeywordStorage& storage) {
  if (auto* i = std::get_if<std::int32_t*>(&storage)) return *i;
  if (auto* d = std::get_if<double*>(&storage)) return *d;
  if (auto* v = std::get_if<Vector*>(&storage)) return *v;
  if (auto* t = std::get_if<TextField>(&storage)) return t->Text;
  if (auto* s = std::get_if<List<XtalSite>*>(&storage)) return *s;
  if (auto* l = std::get_if<std::span<double>>(&storage)) return l->data();
  if (auto* l = std::get_if<std::span<std::int32_t>>(&storage)) return l->data();
  return nullptr;  // the process-wide lists and table
}

template <class T>
bool Inside(const void* address, const T& record) {
  const char* a = static_cast<const char*>(address);
  const char* r = reinterpret_cast<const char*>(&record);
  return a >= r && a < r + sizeof record;
}

// The value a keyword holds, exactly; a text without the blank that ends a text read.
std::string Value(const Keyword& keyword) {
  std::ostringstream out;
  out.precision(17);
  const KeywordStorage& s = keyword.Storage;
  if (auto* i = std::get_if<std::int32_t*>(&s)) out << **i;
  if (auto* d = std::get_if<double*>(&s)) out << **d;
  if (auto* v = std::get_if<Vector*>(&s)) out << (*v)->x << " " << (*v)->y << " " << (*v)->z;
  if (auto* t = std::get_if<TextField>(&s)) {
    std::string text = *t->Text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << "[" << text << "]";
  }
  if (auto* l = std::get_if<std::span<double>>(&s))
    for (double entry : *l) out << entry << " ";
  if (auto* l = std::get_if<std::span<std::int32_t>>(&s))
    for (std::int32_t entry : *l) out << entry << " ";
  return out.str();
}

std::string RangeText(const Keyword& keyword) {
  if (keyword.Ranges.empty()) return "none";
  if (keyword.Ranges.size() == 1) return keyword.Ranges[0].Describe();
  std::string text;
  for (const KeywordRange& range : keyword.Ranges)
    text += (text.empty() ? "" : "; ") + std::string(range.Item) + ": " + range.Describe();
  return text;
}

std::string UnitText(const Keyword& keyword) {
  if (keyword.Ranges.size() > 1) return "per item";
  if (keyword.Ranges.empty() || !*keyword.Ranges[0].Unit) return "none";
  return keyword.Ranges[0].Unit;
}

Keyword* Find(Input& input, const std::string& name) {
  for (auto* node = input.Keywords.Begin; node; node = node->Next)
    if (node->Data.Name == name) return &node->Data;
  return nullptr;
}
}  // namespace

TEST_F(ManualTest, NamesEveryKeywordOnceInTheOrderOfTheEcho) {
  SimulationCase current;
  Input table("case.in", 1);
  RegisterKeywords(table, parameters, current, layer);
  std::vector<std::string> names, described;
  for (auto* node = table.Keywords.Begin; node; node = node->Next) names.push_back(node->Data.Name);
  for (const Entry& entry : ManualEntries()) described.push_back(entry.Name);
  EXPECT_EQ(described, names);
  for (const std::string& name : described)
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1)
        << "docs/input.md describes " << name << ", which is no keyword";
  for (const std::string& name : names)
    EXPECT_EQ(std::count(described.begin(), described.end(), name), 1)
        << "docs/input.md describes " << name << " not exactly once";
}

TEST_F(ManualTest, GivesEveryKeywordItsKindScopeUnitAndRange) {
  SimulationCase current;
  Input table("case.in", 1);
  RegisterKeywords(table, parameters, current, layer);
  for (const Entry& entry : ManualEntries()) {
    SCOPED_TRACE("docs/input.md:" + std::to_string(entry.Line) + " " + entry.Name);
    const Keyword* found = Find(table, entry.Name);
    if (!found) continue;  // reported by the test of the names
    const Keyword& keyword = *found;
    ASSERT_EQ(entry.Cells.size(), 5u) << "the row | kind | scope | default | unit | range |";
    EXPECT_EQ(entry.Cells[0], KindWord(keyword.Kind));
    const void* address = Address(keyword.Storage);
    const char* scope = Inside(address, current) ? "case" : Inside(address, layer) ? "layer" : "run";
    EXPECT_EQ(entry.Cells[1], scope);
    EXPECT_EQ(entry.Cells[3], UnitText(keyword));
    EXPECT_EQ(entry.Cells[4], RangeText(keyword));
  }
}

// The default of an entry is what the keyword would be written with to hold it: read
// through the reader, it must leave the keyword as the defaults do.
TEST_F(ManualTest, GivesEveryKeywordItsDefault) {
  for (const Entry& entry : ManualEntries()) {
    SCOPED_TRACE("docs/input.md:" + std::to_string(entry.Line) + " " + entry.Name);
    if (entry.Cells.size() != 5) continue;  // reported by the test above
    const std::string& cell = entry.Cells[2];
    Reset();
    SimulationCase defaults;
    Input table("case.in", 1);
    RegisterKeywords(table, parameters, defaults, layer);
    const Keyword* found = Find(table, entry.Name);
    if (!found) continue;  // reported by the test of the names
    const Keyword& keyword = *found;
    if (AddsRecords(keyword.Kind)) {
      EXPECT_EQ(cell, "none");
      continue;
    }
    const std::string expected = Value(keyword);
    std::string text;
    if (cell == "empty") {
      EXPECT_EQ(keyword.Kind, ValueKind::STRING) << "only a text is empty";
    } else {
      ASSERT_TRUE(cell.size() > 2 && cell.front() == '`' && cell.back() == '`')
          << "a default is written in backquotes: " << cell;
      text = cell.substr(1, cell.size() - 2);
    }
    const std::string input =
        entry.Name + " " + text + (keyword.Kind == ValueKind::STRING ? " ]\n" : "\n");
    SimulationCase read = ReadOnly(input);
    Input bound("case.in", 1);
    RegisterKeywords(bound, parameters, read, layer);
    EXPECT_EQ(Value(*Find(bound, entry.Name)), expected) << "read from: " << input;
  }
}

TEST_F(ManualTest, TheExamplesCommentsHoldNoKeyword) {
  SimulationCase current;
  Input table("case.in", 1);
  RegisterKeywords(table, parameters, current, layer);
  int examples = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::string(KESTRANE_SOURCE_DIR) + "/examples")) {
    if (file.path().extension() != ".in") continue;
    ++examples;
    std::ifstream in(file.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const auto hash = line.find('#');
      if (hash == std::string::npos) continue;
      std::istringstream words(line.substr(hash + 1));
      for (std::string word; words >> word;)
        for (auto* node = table.Keywords.Begin; node; node = node->Next)
          EXPECT_NE(word, node->Data.Name)
              << file.path().filename().string() << ":" << number << " comment: " << line;
    }
  }
  EXPECT_GT(examples, 0);
}
