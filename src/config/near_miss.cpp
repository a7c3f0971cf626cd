/*
 * Finds which keyword a skipped input word was probably meant to be. MeantKeyword tries three
 * tests in turn: the same name ignoring ASCII case, a keyword glued to its value, and a single
 * edit away from a long enough keyword; IsKeywordShaped tells whether a word merely looks like a
 * keyword.
 */
#include "config/near_miss.h"

#include <algorithm>
#include <utility>

#include "config/tokens.h"

namespace {
// Keywords of fewer characters have ordinary words one edit away.
constexpr std::size_t ShortestEditedKeyword = 6;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameButCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsKeywordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '[' || c == ']';
}

// The keyword (any case) at the start of the word, with what follows it read as a value.
bool JoinsAValue(std::string_view word, std::string_view name) {
  // The word must be longer than the name, so a bare keyword never joins; "ENERGY=5" joins through
  // '=', "Tha45" through the number 45, and any text after a bracketed name joins.
  if (word.size() <= name.size() || !SameButCase(word.substr(0, name.size()), name)) return false;
  const std::string_view rest = word.substr(name.size());
  double number;
  return name.back() == '[' || rest.front() == '=' || rest.front() == ':' ||
         ParseNumber(std::string(rest), number);
}

std::size_t Letters(std::string_view name) {
  return name.size() - (!name.empty() && name.back() == '[' ? 1 : 0);
}
}  // namespace

bool IsKeywordShaped(std::string_view word) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return !word.empty() && word.front() >= 'A' && word.front() <= 'Z' &&
         std::all_of(word.begin(), word.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// One insertion, deletion, substitution or swap of two adjacent characters: "Seed2" and "Sede2"
// differ by a swap at i 2, "Phi" and "Phii" by an insertion; identical words return false.
bool OneEditApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  if (i == a.size()) return false;  // the same word
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

std::string MeantKeyword(std::string_view word, const List<Keyword>& keywords) {
  if (word.empty()) return {};
  for (const auto* node = keywords.Begin; node; node = node->Next)
    if (SameButCase(word, node->Data.Name)) return node->Data.Name;
  // The longest keyword that starts the word: "XTal26" joins 6 to XTal2.
  const Keyword* joined = nullptr;
  for (const auto* node = keywords.Begin; node; node = node->Next)
    if (JoinsAValue(word, node->Data.Name) &&
        (!joined || node->Data.Name.size() > joined->Name.size()))
      joined = &node->Data;
  if (joined) return joined->Name;
  if (!std::all_of(word.begin(), word.end(), IsKeywordCharacter)) return {};
  // Only keywords of at least six letters, not counting a trailing '[', that share the word's
  // first character are tried for one edit, and the first in registration order wins.
  for (const auto* node = keywords.Begin; node; node = node->Next)
    if (Letters(node->Data.Name) >= ShortestEditedKeyword &&
        word.front() == node->Data.Name.front() && OneEditApart(word, node->Data.Name))
      return node->Data.Name;
  return {};
}
