/*
 * Checks the List template against a reference model, a vector with a cursor id. Each named script
 * of operations runs on both the list and the model, and the full structure is compared after
 * every step. Further checks cover sorting with NaN keys, Copy, TryAdd and the assertion messages.
 * They also cover the 0xCC fill of destroyed headers and released nodes, and how NodePool keeps
 * released nodes and hands them out again. The cursor, Current, is the node GetNext returns next,
 * so every operation that moves or invalidates it is mirrored in the model.
 */
#include "core/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/atom.h"

namespace {

// Id tells the nodes apart in every comparison, and Key is what Sort and GetMin order by.
struct Item {
  int Id = 0;
  double Key = 0.0;
};

// The key function handed to Sort and GetMin ignores its vector argument.
double ItemKey(const Item* item, const Vector*) { return item->Key; }

// The reference model: the elements in order and the id of the node under the cursor
// (0 for null, -1 once the cursor's node has been removed and must not be read).
struct Model {
  std::vector<Item> Items;
  int Cursor = 0;

  // Mirrors GetNext advancing Current: the id after the given one, or 0 when it is last or absent.
  int IdAfter(int id) const {
    for (std::size_t i = 0; i + 1 < Items.size(); ++i)
      if (Items[i].Id == id) return Items[i + 1].Id;
    return 0;
  }
  // Removing the node under the cursor sets Cursor to -1. From then on 'n' refuses to run and
  // ExpectSameAs skips Current.
  void Erase(std::size_t index) {
    if (Items[index].Id == Cursor) Cursor = -1;
    Items.erase(Items.begin() + index);
  }
};

// Runs one operation of a script on both the list and the model and checks the
// result they return. Operations: "a<id>=<key>" Add, "i<pos>,<id>=<key>" InsertAt,
// "f" GetFirst, "n" GetNext, "g<n>" Goto, "d<n>" Delete, "l" DeleteLast, "x"
// DeleteAll, "r<pos>" Remove of the node at pos, "s+"/"s-" Sort, "m" GetMin.
void Step(const std::string& op, List<Item>& list, Model& model) {
  SCOPED_TRACE(op);
  const char kind = op[0];
  const std::string rest = op.substr(1);
  auto parseItem = [](const std::string& text) {
    Item item;
    std::size_t eq = text.find('=');
    item.Id = std::stoi(text.substr(0, eq));
    item.Key = std::stod(text.substr(eq + 1));
    return item;
  };
  // count is taken before the operation and gives the expected return values.
  const int count = static_cast<int>(model.Items.size());
  switch (kind) {
    case 'a': {
      Item item = parseItem(rest);
      model.Items.push_back(item);
      EXPECT_EQ(list.Add(item), count + 1);
      break;
    }
    case 'i': {
      std::size_t comma = rest.find(',');
      int position = std::stoi(rest.substr(0, comma));
      Item item = parseItem(rest.substr(comma + 1));
      int expected = -1;
      // Positions 1 to count+1 are valid. Anything else must return -1 and leave the list
      // unchanged.
      if (position >= 1 && position <= count + 1) {
        // Only an insert strictly inside the list moves the cursor, onto the node just before the
        // new one. With 1, 2, 3 and "i3,4", GetNext then yields 2, 4, 3.
        if (count > 0 && position > 1 && position < count + 1)
          model.Cursor = model.Items[position - 2].Id;
        model.Items.insert(model.Items.begin() + (position - 1), item);
        expected = count + 1;
      }
      EXPECT_EQ(list.InsertAt(position, item), expected);
      break;
    }
    case 'f': {
      EXPECT_EQ(list.GetFirst()->Data.Id, model.Items.front().Id);
      // GetFirst returns the first node and leaves Current on the second, or null for a single
      // node.
      model.Cursor = model.Items.size() > 1 ? model.Items[1].Id : 0;
      break;
    }
    case 'n': {
      ASSERT_GE(model.Cursor, 0);
      auto* node = list.GetNext();
      if (model.Cursor == 0) {
        EXPECT_EQ(node, nullptr);
      } else {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Data.Id, model.Cursor);
        model.Cursor = model.IdAfter(model.Cursor);
      }
      break;
    }
    case 'g': {
      int n = std::stoi(rest);
      // Goto sets Current on the node it returns without advancing, so GetNext gives that node
      // again; any n below 1 means the first.
      EXPECT_EQ(list.Goto(n)->Data.Id, model.Items[n < 1 ? 0 : n - 1].Id);
      model.Cursor = model.Items[n < 1 ? 0 : n - 1].Id;
      break;
    }
    case 'd': {
      int n = std::stoi(rest);
      int expected = -1;
      if (n >= 1 && n <= count) {
        model.Erase(n - 1);
        expected = count - 1;
      }
      EXPECT_EQ(list.Delete(n), expected);
      break;
    }
    case 'l': {
      int expected = -1;
      if (count > 0) {
        model.Erase(count - 1);
        expected = count - 1;
      }
      EXPECT_EQ(list.DeleteLast(), expected);
      break;
    }
    case 'x': {
      // DeleteAll invalidates a cursor that pointed at a node, but leaves a null cursor null.
      if (count > 0 && model.Cursor > 0) model.Cursor = -1;
      model.Items.clear();
      EXPECT_EQ(list.DeleteAll(), 0);
      break;
    }
    case 'r': {
      int position = std::stoi(rest);
      auto* node = list.Begin;
      // The node is found by walking Next pointers from Begin, so Remove gets a real node of this
      // list.
      for (int i = 1; i < position; ++i) node = node->Next;
      model.Erase(position - 1);
      EXPECT_EQ(list.Remove(node), count - 1);
      break;
    }
    case 's': {
      int order = rest == "+" ? 1 : -1;
      std::vector<Item> sorted;
      std::vector<Item> left = model.Items;
      // The model sort is a selection sort that takes the smallest key, the first on ties.
      // Ascending order appends, descending prepends, so keys 2, 1, 2 with ids 1, 2, 3 come out as
      // 3, 1, 2 for "s-".
      while (!left.empty()) {
        // Keys at or above 1e30 are never selected while a smaller one remains;
        // when none is smaller the first remaining element goes.
        std::size_t best = 0;
        // 1e30 is the starting minimum. With keys 1e31, 1e30, 5, 1e40 the first pass takes 5, and
        // after that nothing is below 1e30, so ids 1, 2, 4 follow in their old order.
        double minimum = 1e30;
        for (std::size_t i = 0; i < left.size(); ++i)
          if (left[i].Key < minimum) {
            minimum = left[i].Key;
            best = i;
          }
        if (order == 1)
          sorted.push_back(left[best]);
        else
          sorted.insert(sorted.begin(), left[best]);
        left.erase(left.begin() + best);
      }
      model.Items = sorted;
      // Sort leaves the cursor null and returns the count.
      model.Cursor = 0;
      EXPECT_EQ(list.Sort(ItemKey, NullVector, order), count);
      break;
    }
    case 'm': {
      std::size_t best = 0;
      // The keys are compared as floats from 1e10f. 1.0000000001 and 1.0 become the same float, so
      // id 1 wins the tie, and when every key is at least 1e10 the first element is chosen.
      float minimum = 1e10f;
      for (std::size_t i = 0; i < model.Items.size(); ++i) {
        float key = static_cast<float>(model.Items[i].Key);
        if (key < minimum) {
          minimum = key;
          best = i;
        }
      }
      EXPECT_EQ(list.GetMin(ItemKey, NullVector).Id, model.Items[best].Id);
      model.Cursor = 0;
      break;
    }
    default:
      FAIL() << "unknown operation";
  }
}

// A Cursor of -1 matches any Current, since that node is gone.
void ExpectSameAs(List<Item>& list, const Model& model) {
  ASSERT_EQ(list.NumberOfElements(), static_cast<int>(model.Items.size()));
  auto* node = list.Begin;
  for (const Item& item : model.Items) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Data.Id, item.Id);
    EXPECT_EQ(node->Data.Key, item.Key);
    if (!node->Next) {
      EXPECT_EQ(node, list.End);
    }
    node = node->Next;
  }
  EXPECT_EQ(node, nullptr);
  if (model.Items.empty()) {
    EXPECT_EQ(list.Begin, nullptr);
  }
  if (model.Cursor == 0) {
    EXPECT_EQ(list.Current, nullptr);
  }
  if (model.Cursor > 0) {
    ASSERT_NE(list.Current, nullptr);
    EXPECT_EQ(list.Current->Data.Id, model.Cursor);
  }
}

struct Script {
  const char* Name;
  std::vector<std::string> Ops;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.Name; }

class ListScript : public ::testing::TestWithParam<Script> {};

// Each step is followed by a full comparison, so the first step that breaks the structure is the
// one reported.
TEST_P(ListScript, BehavesLikeTheModel) {
  List<Item> list;
  Model model;
  for (const std::string& op : GetParam().Ops) {
    Step(op, list, model);
    ExpectSameAs(list, model);
  }
  // DeleteAll releases the nodes even when a check failed midway.
  list.DeleteAll();
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ListScript,
    ::testing::Values(
        Script{"InsertBounds",
               {"i0,1=0", "i2,1=0", "i1,1=0", "i2,2=0", "i1,3=0", "i2,4=0", "i6,5=0", "i5,5=0"}},
        Script{"MiddleInsertMovesCursor", {"a1=0", "a2=0", "a3=0", "i3,4=0", "n", "n", "n", "n"}},
        Script{"DeleteEnds",
               {"a1=0", "a2=0", "a3=0", "d3", "a4=0", "d2", "d0", "d3", "d1", "d1", "d1"}},
        Script{"DeleteLastAndAll",
               {"l", "x", "a1=0", "l", "a2=0", "a3=0", "l", "a4=0", "x", "a5=0"}},
        Script{"WalkSurvivesRemovalBehind",
               {"a1=0", "a2=0", "a3=0", "a4=0", "f", "n", "d1", "n", "n", "n"}},
        Script{"RemoveNodes", {"a1=0", "a2=0", "a3=0", "r3", "a4=0", "r1", "r1", "r1"}},
        Script{"GotoWalk", {"a1=0", "a2=0", "a3=0", "g2", "n", "n", "g0", "n", "g3", "n"}},
        Script{"SortAscending", {"a1=3", "a2=1", "a3=2", "s+", "n"}},
        Script{"SortTiesAscending", {"a1=2", "a2=1", "a3=2", "s+"}},
        Script{"SortTiesDescending", {"a1=2", "a2=1", "a3=2", "s-"}},
        Script{"SortEmpty", {"s+", "s-"}},
        Script{"SortHugeKeysKeepsOrder", {"a1=1e31", "a2=1e30", "a3=5", "a4=1e40", "s+"}},
        Script{"GetMinTiesInSinglePrecision", {"a1=1.0000000001", "a2=1.0", "a3=3", "m", "n"}},
        Script{"GetMinAllLarge", {"a1=1e10", "a2=2e10", "m"}},
        Script{"AddAfterWalkEndsKeepsCursorNull", {"a1=0", "f", "n", "a2=0", "n"}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.Name); });

// A NaN key is never less than the minimum. 0.5 is taken first, then the remaining nodes go in
// their old order, giving 2, 1, 3.
TEST(List, SortWithNaNKeysTakesRemainingNodesInOrder) {
  List<Item> list;
  list.Add({1, std::nan("")});
  list.Add({2, 0.5});
  list.Add({3, std::nan("")});
  EXPECT_EQ(list.Sort(ItemKey, NullVector, 1), 3);
  std::vector<int> ids;
  for (auto* node = list.GetFirst(); node; node = list.GetNext()) ids.push_back(node->Data.Id);
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3}));
  list.DeleteAll();
}

// Copy drops copy's own node 9 and returns 3. It builds new nodes and leaves source's cursor on
// the second node, where GetFirst put it.
TEST(List, CopySharesNothingAndLeavesSourceCursor) {
  List<Item> source;
  for (int i = 1; i <= 3; ++i) source.Add({i, 0.0});
  source.GetFirst();
  List<Item> copy;
  copy.Add({9, 0.0});
  EXPECT_EQ(copy.Copy(source), 3);
  EXPECT_EQ(source.Current, source.Begin->Next);
  EXPECT_NE(copy.Begin, source.Begin);
  EXPECT_EQ(copy.End->Data.Id, 3);
  copy.DeleteAll();
  source.DeleteAll();
}

// TryAdd must append and move End, so a later Add links behind the last added node.
TEST(List, TryAddAppendsInOrder) {
  // Into an empty list and behind existing nodes.
  for (int already : {0, 2}) {
    SCOPED_TRACE(already);
    List<Item> target;
    for (int i = 1; i <= already; ++i) target.Add({i, 0.0});
    for (int i = 11; i <= 13; ++i) EXPECT_TRUE(target.TryAdd({i, 0.0}));
    ASSERT_EQ(target.Count, already + 3);
    std::vector<int> ids;
    for (auto* node = target.Begin; node; node = node->Next) ids.push_back(node->Data.Id);
    std::vector<int> expected;
    for (int i = 1; i <= already; ++i) expected.push_back(i);
    for (int i = 11; i <= 13; ++i) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(target.End->Data.Id, 13);
    target.Add({14, 0.0});  // the end links on
    EXPECT_EQ(target.End->Data.Id, 14);
    target.DeleteAll();
  }
}

TEST(List, DestroyedHeaderIsFilledWith0xCC) {
  // The header is built with placement new in local storage, so its bytes can be read after the
  // destructor without being freed.
  alignas(List<Item>) unsigned char storage[sizeof(List<Item>)];
  auto* list = new (storage) List<Item>;
  list->~List<Item>();
  for (unsigned char byte : storage) EXPECT_EQ(byte, 0xCC);
}

// Each broken precondition must stop the process with its assertion's text. Sort accepts only
// orders 1 and -1 and needs a key function. Remove refuses a node from another list, and Goto(3)
// goes past a single node.
TEST(ListDeathTest, BrokenPreconditionsNameTheirAssertion) {
  List<Item> empty;
  EXPECT_DEATH(empty.GetFirst(), "Begin!=0L.*list\\.h");
  EXPECT_DEATH(empty.Remove(nullptr), "Temp != 0L");
  EXPECT_DEATH(empty.Sort(ItemKey, NullVector, 2), "Order==1 \\|\\| Order ==-1");
  EXPECT_DEATH(empty.Sort(nullptr, NullVector, 1), "fMatch != 0L");
  List<Item> other;
  other.Add({1, 0.0});
  List<Item> list;
  list.Add({2, 0.0});
  EXPECT_DEATH(list.Remove(other.Begin), "Assertion failed");
  EXPECT_DEATH(list.Goto(3), "Assertion failed");
  other.DeleteAll();
  list.DeleteAll();
}

}  // namespace

// A released node waits in its pool, so its bytes can still be read (not under the
// address sanitizer, which poisons them).
#if !defined(__SANITIZE_ADDRESS__)
TEST(List, ReleasedNodesAreFilledWith0xCC) {
  using Node = List<Particle>::Node;
  List<Particle> list;
  // The four releases run in turn on the same four particles, bringing the count from 4 down to 0,
  // with DeleteAll taking the last node.
  for (int i = 0; i < 4; ++i) list.Add(Particle());
  struct Release {
    const char* Name;
    int (*Run)(List<Particle>&);
    Node* (*Which)(List<Particle>&);
  };
  const Release releases[] = {
      {"Delete", [](List<Particle>& l) { return l.Delete(2); },
       [](List<Particle>& l) { return l.Begin->Next; }},
      {"DeleteLast", [](List<Particle>& l) { return l.DeleteLast(); },
       [](List<Particle>& l) { return l.End; }},
      {"Remove", [](List<Particle>& l) { return l.Remove(l.Begin); },
       [](List<Particle>& l) { return l.Begin; }},
      {"DeleteAll", [](List<Particle>& l) { return l.DeleteAll(); },
       [](List<Particle>& l) { return l.Begin; }},
  };
  for (const Release& release : releases) {
    SCOPED_TRACE(release.Name);
    // The node's address is taken before Run, because afterwards the list no longer reaches it.
    const unsigned char* node = reinterpret_cast<const unsigned char*>(release.Which(list));
    release.Run(list);
    for (std::size_t i = 0; i < sizeof(Node); ++i) EXPECT_EQ(node[i], 0xCC) << "byte " << i;
  }
}
#endif

TEST(List, RegrowingReusesTheReleasedNodes) {
  using Pool = NodePool<sizeof(List<Particle>::Node)>;
  while (void* node = Pool::Take()) ::operator delete(node);  // earlier tests' nodes
  // Pointers to the first ten nodes are kept only to compare addresses.
  std::vector<List<Particle>::Node*> held;
  List<Particle> list;
  for (int i = 0; i < 10; ++i) list.Add(Particle());
  for (auto* node = list.Begin; node; node = node->Next) held.push_back(node);
  list.DeleteAll();
  for (int i = 0; i < 10; ++i) list.Add(Particle());
  std::vector<List<Particle>::Node*> again;
  for (auto* node = list.Begin; node; node = node->Next) again.push_back(node);
  std::sort(held.begin(), held.end());
  std::sort(again.begin(), again.end());
  // After sorting, both sets of addresses must be equal, so the regrown list reuses exactly the
  // released nodes.
  EXPECT_EQ(again, held);
  // More releases than the pool holds free the rest; every node is usable again.
  for (int i = 0; i < Pool::Capacity + 50; ++i) list.Add(Particle());
  list.DeleteAll();
  // Each Add must still succeed and return the new count, whether its node comes from the pool or
  // from fresh memory.
  for (int i = 0; i < Pool::Capacity + 50; ++i) EXPECT_EQ(list.Add(Particle()), i + 1);
  list.DeleteAll();
}
