// The memory budget of the master's merged samples and the file that takes them beyond
// it: every SpilledArray counts its blocks here, and once they pass the bound a growing
// array writes its full blocks to the spill file, from which its walks read them back.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The bound in megabytes (2^20 bytes), any number above 0; 256 when unset.
constexpr const char* SampleMemoryVariable = "KESTRANE_SAMPLE_MEMORY";
constexpr double DefaultSampleMegabytes = 256.0;
// The spill file, in the directory given by SampleMemory::Place.
constexpr const char* SpillFileName = ".Spilled_samples";
// Blocks are a 32nd of the bound, at most this size and at least one element.
constexpr std::size_t MaxBlockBytes = std::size_t(1) << 20;

class SampleMemory {
 public:
  // A bound of 0 bytes is read from SampleMemoryVariable at its first use.
  explicit SampleMemory(std::size_t boundBytes = 0) : BoundBytes(boundBytes) {}
  // Removes the spill file that this process made, if it is still there.
  ~SampleMemory();
  SampleMemory(const SampleMemory&) = delete;
  SampleMemory& operator=(const SampleMemory&) = delete;

  // The directory of the spill file; a file already made stays where it is. A spill
  // file found in a new directory is one that a master killed outright left: it goes.
  void Place(const std::string& directory) {
    if (directory != Directory) Move(directory);
  }
  std::string SpillPath() const { return Directory + "/" + SpillFileName; }

  // Elements of the given size in one block.
  std::size_t BlockElements(std::size_t elementSize);
  // Whether blocks of so many more bytes in memory would pass the bound.
  bool Passes(std::size_t moreBytes) { return HeldBytes + moreBytes > Bound(); }
  void Hold(std::size_t bytes) { HeldBytes += bytes; }
  void Free(std::size_t bytes) { HeldBytes -= bytes; }
  std::size_t Held() const { return HeldBytes; }

  // Appends a block to the spill file, which the first one creates; returns its offset,
  // or -1 after a message on the error stream when it cannot be written.
  std::int64_t Spill(const void* block, std::size_t bytes);
  // A spilled block, read back into the one read buffer (valid until the next read).
  const void* ReadBack(std::int64_t offset, std::size_t bytes);
  // The spilled blocks that an array no longer needs; with the last one the file goes.
  void Release(std::size_t blocks);

 private:
  std::size_t Bound();
  void Move(const std::string& directory);
  bool Create();
  void Remove();

  std::size_t BoundBytes;
  std::size_t HeldBytes = 0;
  std::string Directory = ".";
  int File = -1;
  pid_t Creator = 0;         // the process that made the file, the only one to remove it
  std::string CreatedPath;   // where it was made
  std::int64_t FileEnd = 0;  // bytes written
  std::size_t LiveBlocks = 0;
  unsigned char* ReadBuffer = nullptr;  // MaxBlockBytes, made with the file
};

// The budget of the per-species depth samples and final positions of the master.
SampleMemory& MergedSampleMemory();
