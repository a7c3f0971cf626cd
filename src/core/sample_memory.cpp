/*
 * Keeps one byte budget and one lazily made spill file for the merged samples. Bound reads the
 * limit once. Spill appends each block at FileEnd and counts it as live. ReadBack reads a block
 * into the single shared buffer. Release lowers the live count until the last block closes and
 * unlinks the file. No file exists while everything fits in memory.
 */
#include "core/sample_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/fatal.h"

// A function-local static, made at the first call and destroyed at exit, when its destructor
// removes the spill file.
SampleMemory& MergedSampleMemory() {
  static SampleMemory memory;
  return memory;
}

SampleMemory::~SampleMemory() {
  Remove();
  std::free(ReadBuffer);
}

// BoundBytes caches the result, so the environment is read only while it is 0. For example, "0.5"
// gives 524288 bytes, and a bound under one byte still yields 1.
std::size_t SampleMemory::Bound() {
  if (BoundBytes != 0) return BoundBytes;
  const char* text = std::getenv(SampleMemoryVariable);
  double megabytes = DefaultSampleMegabytes;
  if (text) {
    char* end = nullptr;
    megabytes = std::strtod(text, &end);
    // The negated test also rejects NaN, along with empty text, trailing characters, zero and
    // negative values.
    if (end == text || *end != '\0' || !(megabytes > 0.0) || megabytes > 1e9)
      Fatal(ExitStatus::BadArgumentOrUnreadableFile,
            std::string("# Error: master, ") + SampleMemoryVariable + " is \"" + text +
                "\"; it must be a number of megabytes above 0\n");
  }
  BoundBytes = std::max<std::size_t>(1, static_cast<std::size_t>(megabytes * (1 << 20)));
  return BoundBytes;
}

// With the default 256 MB, a 32nd is 8 MB, which is clamped to 1 MB; 24-byte elements then give
// 43690 per block.
std::size_t SampleMemory::BlockElements(std::size_t elementSize) {
  const std::size_t bytes = std::clamp(Bound() / 32, elementSize, MaxBlockBytes);
  return std::max<std::size_t>(1, bytes / elementSize);
}

void SampleMemory::Move(const std::string& directory) {
  Directory = directory;
  // Only with no file open is a file at the new path taken as a leftover and unlinked; an open
  // file keeps its descriptor and CreatedPath.
  if (File < 0) unlink(SpillPath().c_str());
}

bool SampleMemory::Create() {
  // The read buffer is allocated once and kept for later files; O_TRUNC empties a leftover file of
  // the same name.
  if (!ReadBuffer) ReadBuffer = static_cast<unsigned char*>(std::malloc(MaxBlockBytes));
  const std::string path = SpillPath();
  if (!ReadBuffer) {
    std::cerr << "# Error: master, no memory to spill the merged samples to " << path << "\n";
    return false;
  }
  File = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (File < 0) {
    std::cerr << "# Error: master, the merged samples cannot be spilled to " << path << ": "
              << std::strerror(errno) << "\n";
    return false;
  }
  Creator = getpid();
  CreatedPath = path;
  FileEnd = 0;
  return true;
}

void SampleMemory::Remove() {
  // Setting File to -1 makes the next Spill create a fresh file, starting again from offset 0.
  if (File < 0) return;
  close(File);
  File = -1;
  // A forked child (a death test) shares the file but does not own it.
  if (getpid() == Creator) unlink(CreatedPath.c_str());
}

std::int64_t SampleMemory::Spill(const void* block, std::size_t bytes) {
  if (File < 0 && !Create()) return -1;
  const std::int64_t offset = FileEnd;
  const char* data = static_cast<const char*>(block);
  // pwrite may write only part of the block, so the loop retries on EINTR and treats a zero-byte
  // write as ENOSPC. On failure FileEnd and LiveBlocks stay unchanged, so the next block
  // overwrites the partial bytes.
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t n = pwrite(File, data + done, bytes - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::cerr << "# Error: master, the merged samples cannot be spilled to " << CreatedPath
                << ": " << std::strerror(n < 0 ? errno : ENOSPC) << "\n";
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  FileEnd += static_cast<std::int64_t>(bytes);
  LiveBlocks += 1;
  return offset;
}

const void* SampleMemory::ReadBack(std::int64_t offset, std::size_t bytes) {
  Assert(File >= 0 && bytes <= MaxBlockBytes);
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t n = pread(File, ReadBuffer + done, bytes - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    // Unlike a failed spill, a failed read back ends the process, because the spilled elements
    // cannot be recovered.
    if (n <= 0)
      Fatal(ExitStatus::CannotWrite,
            "# Error: master, the spilled samples cannot be read back from " + CreatedPath + ": " +
                std::strerror(n < 0 ? errno : EIO) + "\n");
    done += static_cast<std::size_t>(n);
  }
  return ReadBuffer;
}

void SampleMemory::Release(std::size_t blocks) {
  Assert(blocks <= LiveBlocks);
  LiveBlocks -= blocks;
  if (LiveBlocks == 0) Remove();
}
