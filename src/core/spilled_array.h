// An array of plain records that only grows at its end and is read in order: the
// master's merged samples. It is held in blocks of one size, counted in a SampleMemory;
// a new block that would pass the memory's bound first sends the array's full blocks to
// the spill file, and walks read them back from there, so the elements come back in the
// order they were added whether or not they were spilled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "core/fatal.h"
#include "core/sample_memory.h"

template <class T>
class SpilledArray {
  static_assert(std::is_trivially_copyable_v<T>, "blocks are written and read as bytes");

 public:
  explicit SpilledArray(SampleMemory& memory = MergedSampleMemory()) : Memory(&memory) {}
  ~SpilledArray() { DeleteAll(); }
  SpilledArray(const SpilledArray&) = delete;
  SpilledArray& operator=(const SpilledArray&) = delete;

  std::int64_t Count() const { return Elements; }
  std::int64_t SpilledCount() const { return static_cast<std::int64_t>(Spilled.size() * PerBlock); }
  // Changes whenever the array is emptied, so that a reader can tell its elements apart
  // from those of an earlier filling.
  unsigned Generation() const { return Emptied; }

  // Makes room for n more elements, so that the next n Add calls allocate nothing;
  // false, with the elements unchanged, when no memory (or spill file) can take them.
  bool Reserve(std::size_t n) {
    if (n <= FreeSlots) return true;
    if (PerBlock == 0) PerBlock = Memory->BlockElements(sizeof(T));
    const std::size_t blocks = (n - FreeSlots + PerBlock - 1) / PerBlock;
    try {
      Widen(Blocks, Blocks.size() + blocks);
      Widen(Spilled, Spilled.size() + Blocks.size() + blocks);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (std::size_t b = 0; b < blocks; ++b)
      if (!Grow()) return false;
    return true;
  }

  // Appends a copy; without reserved room it ends the process with 302 when no memory
  // can take it.
  void Add(const T& element) {
    if (FreeSlots == 0 && !Reserve(1))
      Fatal(ExitStatus::NoMemory, "# Error: SpilledArray::Add, Allocate error\n");
    const std::size_t held = static_cast<std::size_t>(Elements - SpilledCount());
    Blocks[held / PerBlock][held % PerBlock] = element;
    ++Elements;
    --FreeSlots;
  }

  // Calls visit with every element from position `from` (0-based) on, in order. One walk
  // at a time over spilled elements: they share the memory's one read buffer.
  template <class Visit>
  void ForEach(std::int64_t from, Visit&& visit) const {
    const std::int64_t spilled = SpilledCount();
    const auto perBlock = static_cast<std::int64_t>(PerBlock);
    std::int64_t i = from;
    while (i < spilled) {
      const std::int64_t block = i / perBlock;
      const T* data = static_cast<const T*>(
          Memory->ReadBack(Spilled[static_cast<std::size_t>(block)], PerBlock * sizeof(T)));
      for (std::int64_t k = i % perBlock; k < perBlock; ++k) visit(data[k]);
      i = (block + 1) * perBlock;
    }
    for (; i < Elements; ++i) {
      const auto held = static_cast<std::size_t>(i - spilled);
      visit(Blocks[held / PerBlock][held % PerBlock]);
    }
  }
  template <class Visit>
  void ForEach(Visit&& visit) const {
    ForEach(0, visit);
  }

  // Empties the array: its blocks are freed and its spilled blocks released.
  void DeleteAll() {
    for (T* block : Blocks) std::free(block);
    Memory->Free(Blocks.size() * BlockBytes());
    Memory->Release(Spilled.size());
    std::vector<T*>().swap(Blocks);
    std::vector<std::int64_t>().swap(Spilled);
    Elements = 0;
    FreeSlots = 0;
    PerBlock = 0;
    ++Emptied;
  }

 private:
  std::size_t BlockBytes() const { return PerBlock * sizeof(T); }

  // Capacity for at least `size` entries, doubled at a time so that growing block by
  // block does not copy the vector each time.
  template <class Entry>
  static void Widen(std::vector<Entry>& entries, std::size_t size) {
    if (entries.capacity() < size) entries.reserve(std::max(size, 2 * entries.capacity()));
  }

  // Adds one block in memory (capacity for its pointer and for spilling every block is
  // reserved); full blocks go to the spill file first when the new one would pass the
  // bound. Memory that runs out below the bound refuses the block: the bound is the
  // user's to lower.
  bool Grow() {
    if (Memory->Passes(BlockBytes()) && !SpillFullBlocks()) return false;
    void* block = std::malloc(BlockBytes());
    if (!block) return false;
    Blocks.push_back(static_cast<T*>(block));
    Memory->Hold(BlockBytes());
    FreeSlots += PerBlock;
    return true;
  }

  // Writes the full blocks held in memory to the spill file and frees them; false when
  // the file cannot take them (those written stay spilled).
  bool SpillFullBlocks() {
    const std::size_t held = static_cast<std::size_t>(Elements - SpilledCount());
    const std::size_t full = held / PerBlock;
    std::size_t done = 0;
    bool written = true;
    for (; done < full; ++done) {
      const std::int64_t offset = Memory->Spill(Blocks[done], BlockBytes());
      if (offset < 0) {
        written = false;
        break;
      }
      Spilled.push_back(offset);
      std::free(Blocks[done]);
    }
    Blocks.erase(Blocks.begin(), Blocks.begin() + static_cast<std::ptrdiff_t>(done));
    Memory->Free(done * BlockBytes());
    return written;
  }

  SampleMemory* Memory;
  std::vector<T*> Blocks;             // in memory, after the spilled ones; the full ones lead
  std::vector<std::int64_t> Spilled;  // file offsets of the spilled blocks, in order
  std::int64_t Elements = 0;
  std::size_t FreeSlots = 0;  // room left in the blocks held
  std::size_t PerBlock = 0;   // chosen at the first block after the array was emptied
  unsigned Emptied = 0;
};
