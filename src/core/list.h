// The system's only container: a singly linked list holding its elements by value,
// one heap node per element, with 1-based positions and one iteration cursor.
// Copies of a List share its nodes; only the removal operations release nodes, and
// every released byte (nodes and destroyed headers) is first filled with 0xCC.
// Released nodes are kept for reuse (NodePool), so a list that shrinks and grows again
// to a size it had before allocates nothing.
#pragma once

#include <cstddef>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "core/fatal.h"
#include "core/vector.h"

// Fills the bytes with 0xCC. The empty asm statement claims to read the memory, so
// the optimiser cannot drop the fill as a dead store before a release or at the end
// of a destructor.
inline void FillReleased(void* memory, std::size_t size) {
  std::memset(memory, 0xCC, size);
  asm volatile("" : : "r"(memory) : "memory");
}

// Frees the nodes a thread kept, when the thread ends, for every node size at once.
// The C library allocates when it registers a thread's destructor and ends the process
// when it cannot, so a process registers at start-up (Arrange), before its memory can
// run short; a node size added later takes a slot of a fixed table.
class NodeRelease {
 public:
  using Release = void (*)();

  static void Arrange() { (void)TheRegistry(); }

  // False when the table is full: that size then keeps no nodes.
  static bool Add(Release release) {
    Registry& registry = TheRegistry();
    if (registry.Count == MaxSizes) return false;
    registry.Releases[registry.Count++] = release;
    return true;
  }

 private:
  static constexpr int MaxSizes = 64;
  struct Registry {
    Release Releases[MaxSizes];
    int Count = 0;
    ~Registry() {
      while (Count > 0) Releases[--Count]();
    }
  };
  static Registry& TheRegistry() {
    thread_local Registry registry;
    return registry;
  }
};

// Released nodes of one size, per thread, waiting to be reused: the lists of a
// transport step (candidates, partners, neighbour points, the ion stack) shrink and
// grow at every step. A kept node is filled with 0xCC (and poisoned under the address
// sanitizer, so a use after its release is still caught); beyond Capacity nodes are
// freed. A thread's nodes are freed when it ends.
template <std::size_t NodeSize>
class NodePool {
 public:
  static constexpr int Capacity = 512;

  static void* Take() {
    Shelf& shelf = TheShelf;
    if (shelf.Count <= 0) return nullptr;
    void* node = shelf.Nodes[--shelf.Count];
    Unpoison(node);
    return node;
  }

  // The node's bytes must already be filled; false when it must be freed instead.
  static bool Keep(void* node) {
    Shelf& shelf = TheShelf;
    if (shelf.Count < 0 || shelf.Count == Capacity) return false;
    if (!shelf.Registered) {
      if (!NodeRelease::Add(&ReleaseAll)) return false;
      shelf.Registered = true;
    }
    Poison(node);
    shelf.Nodes[shelf.Count++] = node;
    return true;
  }

 private:
  // Trivially destructible, so it is usable whatever is destroyed before it.
  struct Shelf {
    void* Nodes[Capacity];
    int Count = 0;  // -1 once the thread's nodes are freed
    bool Registered = false;
  };
  static inline thread_local Shelf TheShelf;

  static void ReleaseAll() {
    Shelf& shelf = TheShelf;
    while (shelf.Count > 0) {
      void* node = shelf.Nodes[--shelf.Count];
      Unpoison(node);
      ::operator delete(node);
    }
    shelf.Count = -1;
  }

  static void Poison([[maybe_unused]] void* node) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(node, NodeSize);
#endif
  }
  static void Unpoison([[maybe_unused]] void* node) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(node, NodeSize);
#endif
  }
};

template <class T>
class List {
 public:
  struct Node {
    Node* Next = nullptr;
    T Data;  // default-constructed where the type has a constructor, else as allocated
  };

  // Key of List::Sort and List::GetMin: an element and a reference point.
  using KeyFunction = double (*)(const T*, const Vector*);

  int Count = 0;
  Node* Begin = nullptr;
  Node* End = nullptr;
  Node* Current = nullptr;

  List() = default;
  List(const List&) = default;
  List& operator=(const List&) = default;
  ~List() { FillReleased(this, sizeof(*this)); }

  int NumberOfElements() const { return Count; }

  int Add(T element) {
    AddNew() = std::move(element);
    return Count;
  }

  // List::Add for a caller that can go on without the element: false, and the list
  // unchanged, when no node can be allocated.
  bool TryAdd(const T& element) {
    Node* node = TakeNode();
    if (!node) return false;
    node->Data = element;
    Append(node);
    ++Count;
    return true;
  }

  // Appends a default element, as List::Add does before it copies, and returns it to be
  // filled in place: a record built in its node is not built a second time.
  T& AddNew() {
    Node* node = NewNode("# Error: List::Add, Allocate error\n");
    Append(node);
    ++Count;
    return node->Data;
  }

  int InsertAt(int position, const T& element) {
    if (position < 1 || position > Count + 1) return -1;
    Node* node = NewNode("# Error: List::InsertAt, Allocate error\n");
    node->Data = element;
    if (Count == 0) {
      Begin = End = node;
    } else if (position == 1) {
      node->Next = Begin;
      Begin = node;
    } else if (position == Count + 1) {
      End->Next = node;
      End = node;
    } else {
      Node* before = Goto(position - 1);
      node->Next = before->Next;
      before->Next = node;
    }
    return ++Count;
  }

  Node* GetFirst() {
    // Failure messages name these checks as written.
    // clang-format off
    Assert(Begin!=0L);
    // clang-format on
    Current = Begin->Next;
    return Begin;
  }

  Node* GetNext() {
    Node* node = Current;
    if (node) Current = node->Next;
    return node;
  }

  Node* Goto(int n) {
    Assert(n <= Count || n <= 1);
    Node* node = Begin;
    for (int i = 1; i < n; ++i) node = node->Next;
    Current = node;
    return node;
  }

  int Remove(Node* Temp) {
    Assert(Temp != 0L);
    if (Temp == Begin) {
      Begin = Temp->Next;
    } else {
      Node* before = Begin;
      while (before && before->Next != Temp) before = before->Next;
      Assert(before != 0L);  // the node must belong to this list
      before->Next = Temp->Next;
      if (Temp == End) End = before;
    }
    DestroyNode(Temp);
    return --Count;
  }

  int Delete(int n) {
    if (n < 1 || n > Count) return -1;
    Node* gone;
    if (n == 1) {
      gone = Begin;
      Begin = gone->Next;
    } else {
      Node* before = Begin;
      for (int i = 0; i < n - 2; ++i) before = before->Next;
      gone = before->Next;
      before->Next = gone->Next;
      if (gone == End) End = before;
    }
    DestroyNode(gone);
    return --Count;
  }

  int DeleteLast() {
    if (Count == 0) return -1;
    if (Count == 1) {
      DestroyNode(Begin);
      Begin = End = nullptr;
    } else {
      Node* before = Begin;
      while (before->Next != End) before = before->Next;
      DestroyNode(End);
      before->Next = nullptr;
      End = before;
    }
    return --Count;
  }

  int DeleteAll() {
    while (Count > 0) {
      Node* node = Begin;
      if (node == End) {
        Begin = End = nullptr;
      } else {
        Begin = node->Next;
      }
      DestroyNode(node);
      --Count;
    }
    return 0;
  }

  int Copy(List source) {
    DeleteAll();
    Node* node = source.GetFirst();
    int copied = 0;
    for (int i = 0; i < source.Count; ++i) {
      Add(node->Data);
      ++copied;
      node = source.GetNext();
    }
    return copied;
  }

  // Selection sort by key into freshly allocated nodes: ascending (Order 1) keeps
  // equal keys in their order, descending (Order -1) reverses them.
  int Sort(KeyFunction fMatch, Vector reference, int Order) {
    List sorted;
    // clang-format off
    Assert(Order==1 || Order ==-1);
    // clang-format on
    Assert(fMatch != 0L);
    while (Count != 0) {
      double minimum = 1e30;
      Node* selected = nullptr;
      for (Node* node = Begin; node; node = node->Next) {
        double key = fMatch(&node->Data, &reference);
        if (key < minimum) {
          minimum = key;
          selected = node;
        }
      }
      if (!selected) selected = Begin;  // no key below 1e30, or NaN keys
      if (Order == 1) {
        sorted.Add(selected->Data);
      } else {
        sorted.InsertAt(1, selected->Data);
      }
      Remove(selected);
    }
    Count = sorted.Count;
    Begin = sorted.Begin;
    End = sorted.End;
    Current = sorted.Current;
    return Count;
  }

  // The element with the smallest key, compared in single precision; the earliest
  // wins among equal keys, the first when no key is below 1e10.
  T GetMin(KeyFunction fMatch, Vector reference) {
    Node* candidate = GetFirst();
    Current = Begin;
    float minimum = 1e10f;
    for (Node* node = GetNext(); node; node = GetNext()) {
      float key = static_cast<float>(fMatch(&node->Data, &reference));
      if (key < minimum) {
        minimum = key;
        candidate = node;
      }
    }
    return candidate->Data;
  }

 private:
  using Pool = NodePool<sizeof(Node)>;

  // A fresh node, or nullptr when none can be allocated.
  static Node* TakeNode() {
    void* memory = Pool::Take();
    if (!memory) memory = ::operator new(sizeof(Node), std::nothrow);
    return memory ? new (memory) Node : nullptr;
  }

  static Node* NewNode(const char* failure) {
    Node* node = TakeNode();
    if (!node) Fatal(ExitStatus::NoMemory, failure);
    return node;
  }

  static void DestroyNode(Node* node) {
    node->~Node();
    FillReleased(node, sizeof(Node));
    if (!Pool::Keep(node)) ::operator delete(static_cast<void*>(node));
  }

  void Append(Node* node) {
    if (Count == 0) {
      Begin = End = node;
    } else {
      End->Next = node;
      End = node;
    }
  }
};
