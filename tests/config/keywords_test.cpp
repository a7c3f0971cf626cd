// The keyword table and its ranges: every keyword that reads a number has them, the
// defaults lie within them, and the reader holds every keyword to its own range at both
// ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "config/input_support.h"

namespace {
using ::testing::ExitedWithCode;
using KeywordsTest = InputTest;

bool ReadsNoNumber(ValueKind kind) {
  return kind == ValueKind::WORD || kind == ValueKind::STRING || kind == ValueKind::BOOLEAN ||
         kind == ValueKind::NEXT_LAYER || kind == ValueKind::NEXT_SIMULATION;
}

bool IsList(ValueKind kind) {
  return kind == ValueKind::ATOM_LIST || kind == ValueKind::LAYER_REALS ||
         kind == ValueKind::REAL_LIST;
}

bool IsInteger(ValueKind kind) {
  return kind == ValueKind::INTEGER || kind == ValueKind::LONG || kind == ValueKind::ATOM_LIST;
}

std::string Exact(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// The entry of a keyword that gives it one value.
std::string Entry(const Keyword& keyword, double value) {
  const std::string number = Exact(value);
  if (keyword.Kind == ValueKind::VECTOR) return keyword.Name + " " + number + " 1 1";
  if (IsList(keyword.Kind)) return keyword.Name + " " + number + " 0";
  return keyword.Name + " " + number;
}

// The values that a keyword's own values, fields and lists hold right now.
std::vector<double> StoredValues(const Keyword& keyword) {
  std::vector<double> values;
  if (auto* i = std::get_if<std::int32_t*>(&keyword.Storage)) values.push_back(**i);
  if (auto* d = std::get_if<double*>(&keyword.Storage)) values.push_back(**d);
  if (auto* v = std::get_if<Vector*>(&keyword.Storage))
    for (double component : {(*v)->x, (*v)->y, (*v)->z}) values.push_back(component);
  // A list's unused entries hold the 0 that ends it.
  if (auto* list = std::get_if<std::span<double>>(&keyword.Storage))
    for (double entry : *list)
      if (entry != 0.0) values.push_back(entry);
  if (auto* list = std::get_if<std::span<std::int32_t>>(&keyword.Storage))
    for (std::int32_t entry : *list)
      if (entry != 0) values.push_back(entry);
  return values;
}

TEST_F(KeywordsTest, EveryNumericKeywordHasARangeThatHoldsItsDefault) {
  SimulationCase current;
  Input input("case.in", 1);
  RegisterKeywords(input, parameters, current, layer);
  ASSERT_EQ(input.Keywords.Count, 77);
  for (auto* node = input.Keywords.Begin; node; node = node->Next) {
    const Keyword& keyword = node->Data;
    EXPECT_EQ(keyword.Ranges.empty(), ReadsNoNumber(keyword.Kind)) << keyword.Name;
    for (const KeywordRange& range : keyword.Ranges) {
      EXPECT_EQ(keyword.Name, range.Keyword);
      EXPECT_TRUE(range.Lower < range.Upper) << keyword.Name << " " << range.Item;
    }
    if (keyword.Ranges.size() != 1) continue;  // compound values have no default
    for (double value : StoredValues(keyword))
      EXPECT_TRUE(keyword.Range().Holds(value)) << keyword.Name << " default " << value;
  }
}

TEST_F(KeywordsTest, TheReaderHoldsEveryKeywordToItsRangeAtBothEnds) {
  SimulationCase current;
  Input table("case.in", 1);
  RegisterKeywords(table, parameters, current, layer);
  int refused = 0;
  for (auto* node = table.Keywords.Begin; node; node = node->Next) {
    const Keyword& keyword = node->Data;
    if (keyword.Ranges.size() != 1) continue;  // compound values: the hostile-input tests
    const KeywordRange& range = keyword.Range();
    const double step =
        IsInteger(keyword.Kind) ? 1.0 : std::max(1.0, std::fabs(range.Upper) * 1e-6);
    std::vector<double> outside, inside;
    const bool lowerIncluded = range.LowerBound == Bound::Included;
    const bool upperIncluded = range.UpperBound == Bound::Included;
    (lowerIncluded ? inside : outside).push_back(range.Lower);
    (upperIncluded ? inside : outside).push_back(range.Upper);
    if (lowerIncluded) outside.push_back(range.Lower - step);
    if (upperIncluded) outside.push_back(range.Upper + step);
    for (double value : inside) {
      if (IsList(keyword.Kind) && value == 0.0) continue;  // a 0 ends the list
      Reset();
      ReadOnly(Entry(keyword, value));
      SUCCEED() << Entry(keyword, value);
    }
    for (double value : outside) {
      if (IsList(keyword.Kind) && value == 0.0) value = -1.0;
      // Nothing lies beyond the 32 bits of an integer that can be read.
      if (IsInteger(keyword.Kind) && !(value >= std::numeric_limits<std::int32_t>::min() &&
                                       value <= std::numeric_limits<std::int32_t>::max()))
        continue;
      EXPECT_EXIT(ReadOnly(Entry(keyword, value)), ExitedWithCode(504 % 256),
                  "^# Error: Input::ReadParameters, " + keyword.Name + " .* lies outside its range")
          << Entry(keyword, value);
      ++refused;
    }
  }
  EXPECT_GE(refused, 80);  // the flags alone have nothing outside
}
}  // namespace
