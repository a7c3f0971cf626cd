/*
 * Names two entries of the input by their lines when they clash, while the file is being read. The
 * constructor finds the current layer and the species list through the keyword table. Stored
 * records the line of each site or species just appended, so the recorded lines match the last
 * entries of those lists. LayerClosed compares the recorded sites pairwise and then forgets them.
 */
#include "config/entry_lines.h"

#include <cmath>
#include <cstring>

#include "config/input_warnings.h"
#include "core/fatal.h"

namespace {
// Storage of the first keyword of the kind, or null when the table has none.
template <class T>
T* StorageOf(List<Keyword>& keywords, ValueKind kind) {
  for (auto* node = keywords.Begin; node; node = node->Next)
    if (node->Data.Kind == kind) return &node->Data.As<T>();
  return nullptr;
}

// The element at the 0-based position.
template <class T>
const T& At(const List<T>& list, int position) {
  // The position must be below the list's Count.
  const typename List<T>::Node* node = list.Begin;
  for (int k = 0; k < position; ++k) node = node->Next;
  return node->Data;
}
}  // namespace

bool SameLatticePosition(const Vector& a, const Vector& b, const Vector& edges) {
  const double difference[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
  const double edge[3] = {edges.x, edges.y, edges.z};
  // Each axis is tested alone: the offset minus its nearest whole number, times the edge, is the
  // distance from the same site along that edge. With an edge of 5.43, 0.0 against 1.0 gives 0,
  // the same site; 0.25 against 0.75 gives 0.5 times 5.43, which is 2.715, so the sites differ.
  for (int k = 0; k < 3; ++k)
    if (std::fabs(difference[k] - std::round(difference[k])) * edge[k] >= GeometryTolerance)
      return false;
  return true;
}

EntryLines::EntryLines(List<Keyword>& keywords, const std::string& file, InputWarnings warnings)
    : file_(file), warnings_(warnings) {
  if (LayerBlock* block = StorageOf<LayerBlock>(keywords, ValueKind::NEXT_LAYER))
    layer_ = block->Current;
  if (List<AtomSpecies>** list = StorageOf<List<AtomSpecies>*>(keywords, ValueKind::ATOM))
    species_ = *list;
}

void EntryLines::Stored(const Keyword& keyword, int line) {
  switch (keyword.Kind) {
    case ValueKind::XTAL:
    case ValueKind::XTAL2:
      siteLines_.push_back(line);
      break;
    case ValueKind::ATOM:
      SpeciesAdded(line);
      break;
    default:
      break;
  }
}

void EntryLines::LayerClosed() {
  if (layer_) {
    const List<XtalSite>& sites = layer_->Sites;
    // Sites that were in the layer before this reading have no line and are not checked.
    const int first = sites.Count - static_cast<int>(siteLines_.size());
    // Each pair is compared once. A negative first, meaning fewer sites than recorded lines,
    // compares nothing.
    for (int j = 1; j < static_cast<int>(siteLines_.size()); ++j)
      for (int i = 0; i < j; ++i)
        if (first >= 0 && SameLatticePosition(At(sites, first + i).Pos, At(sites, first + j).Pos,
                                              layer_->LatticeParameter))
          Fatal(ExitStatus::InconsistentInput,
                "# Error: Input::ReadParameters, " + file_ + " line " +
                    std::to_string(siteLines_[j]) +
                    ": this basis site lies on the basis site of line " +
                    std::to_string(siteLines_[i]) +
                    " (the same position in the cell, up to whole cells); two atoms cannot share "
                    "one site\n");
  }
  // Cleared even without a layer, so the lines of one layer never count against the next.
  siteLines_.clear();
}

void EntryLines::SpeciesAdded(int line) {
  // Recorded before the early returns, so the lines stay matched to the last species even while
  // warnings are silent.
  speciesLines_.push_back(line);
  if (!species_ || warnings_ == InputWarnings::Silent) return;
  const int count = species_->Count;
  const int first = count - static_cast<int>(speciesLines_.size());
  if (first < 0) return;
  const AtomSpecies& added = At(*species_, count - 1);
  // Only species from this reading are compared, and only the first match is warned about. Three
  // Atom lines at 3, 4 and 7 naming B, Si and B into an empty list give count 3 and first 0, and
  // the warning that species 1 and 3 are both B.
  for (int k = 0; k + 1 < static_cast<int>(speciesLines_.size()); ++k)
    if (std::strcmp(At(*species_, first + k).Name, added.Name) == 0) {
      WarnAboutInput("# Warning: " + file_ + " line " + std::to_string(line) + ": Atom " +
                     added.Name + " repeats the symbol of line " +
                     std::to_string(speciesLines_[k]) + "; species " +
                     std::to_string(first + k + 1) + " and " + std::to_string(count) +
                     " are both " + added.Name + "\n");
      return;
    }
}
