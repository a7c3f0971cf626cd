// The system's only container: a singly linked list holding its elements by value,
// one heap node per element, with 1-based positions and one iteration cursor.
// Copies of a List share its nodes; only the removal operations free nodes, and
// every released byte (nodes and destroyed headers) is first filled with 0xCC.
#pragma once

#include <cstddef>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#include "core/fatal.h"
#include "core/vector.h"

// Fills the bytes with 0xCC. The empty asm statement claims to read the memory, so
// the optimiser cannot drop the fill as a dead store before a release or at the end
// of a destructor.
inline void FillReleased(void* memory, std::size_t size) {
  std::memset(memory, 0xCC, size);
  asm volatile("" : : "r"(memory) : "memory");
}

template <class T>
class List {
 public:
  struct Node {
    Node* Next = nullptr;
    T Data{};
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
    Node* node = NewNode("# Error: List::Add, Allocate error\n");
    node->Data = std::move(element);
    Append(node);
    return ++Count;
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
    Assert(Begin!=0L);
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
    Assert(Order==1 || Order ==-1);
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
  static Node* NewNode(const char* failure) {
    void* memory = ::operator new(sizeof(Node), std::nothrow);
    if (!memory) Fatal(ExitStatus::NoMemory, failure);
    return new (memory) Node;
  }

  static void DestroyNode(Node* node) {
    node->~Node();
    FillReleased(node, sizeof(Node));
    ::operator delete(static_cast<void*>(node));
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
