/*
 * Splits two space-separated lists of name=value words and reports each wanted word whose recorded
 * value is missing or different.
 */
#include "core/table_source.h"

#include <utility>
#include <vector>

namespace {
using Words = std::vector<std::pair<std::string, std::string>>;

Words Parse(const std::string& source) {
  Words words;
  // Words without '=' are dropped, including the empty ones left by repeated spaces; only the
  // first '=' splits, so a value may itself contain '='.
  for (std::size_t at = 0; at < source.size();) {
    std::size_t end = source.find(' ', at);
    if (end == std::string::npos) end = source.size();
    const std::string word = source.substr(at, end - at);
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos)
      words.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    at = end + 1;
  }
  return words;
}
}  // namespace

std::string SourceDifferences(const std::string& recorded, const std::string& wanted) {
  // An empty record gives this message even when nothing is wanted.
  if (recorded.empty()) return "it does not record what it was built from";
  const Words held = Parse(recorded);
  std::string differences;
  for (const auto& [name, value] : Parse(wanted)) {
    if (value == UnknownSourceValue) continue;
    const std::string* there = nullptr;
    // When a name is recorded twice, the later value is the one compared.
    for (const auto& [heldName, heldValue] : held)
      if (heldName == name) there = &heldValue;
    if (there && *there == value) continue;
    // For example, recorded "grid=64" against "grid=128 step=2" gives "grid 64 there and 128 here;
    // step none there and 2 here".
    differences += (differences.empty() ? "" : "; ") + name + " " + (there ? *there : "none") +
                   " there and " + value + " here";
  }
  return differences;
}
