#include "core/crand.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr long StreamLength = 10'000'000;
constexpr const char* StreamVariable = "KESTRANE_RAND_STREAM";

// Started again as its own child with StreamVariable set, this executable writes the
// first values of rand() to its standard output before anything else of the process
// runs, so no other caller of rand() can come first.
const bool ReferenceStreamWritten = [] {
  if (!std::getenv(StreamVariable)) return false;
  std::vector<int> values(StreamLength);
  for (int& value : values) value = std::rand();
  const char* bytes = reinterpret_cast<const char*>(values.data());
  std::size_t left = values.size() * sizeof(int);
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, left);
    if (written <= 0) _exit(1);
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  _exit(0);
}();

// The first StreamLength values of rand() in a fresh process.
std::vector<int> ReferenceStream() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    setenv(StreamVariable, "1", 1);
    execl("/proc/self/exe", "crand_reference", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::vector<int> values(StreamLength);
  char* bytes = reinterpret_cast<char*>(values.data());
  std::size_t wanted = values.size() * sizeof(int), got = 0;
  while (got < wanted) {
    const ssize_t n = read(pipeEnds[0], bytes + got, wanted - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != wanted || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return values;
}
}  // namespace

TEST(CRand, YieldsTheSequenceOfTheUnseededCLibraryGenerator) {
  const std::vector<int> expected = ReferenceStream();
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(StreamLength));
  CRand generator;
  long mismatches = 0, first = -1;
  for (long n = 0; n < StreamLength; ++n) {
    if (generator.Next() != expected[n]) {
      if (first < 0) first = n;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first mismatch at value " << first;
}

TEST(CRand, ResetRestartsTheSequence) {
  CRand generator;
  std::vector<int> start;
  for (int n = 0; n < 100; ++n) start.push_back(generator.Next());
  generator.Reset();
  for (int n = 0; n < 100; ++n) EXPECT_EQ(generator.Next(), start[n]) << n;
  for (int value : start) {
    EXPECT_GE(value, 0);
    EXPECT_LE(value, CRand::Max);
  }
}

TEST(CRand, BatchedValuesContinueTheSingleValues) {
  CRand single, batched;
  int values[100];
  for (int length = 0; length <= 100; length += length < 35 ? 1 : 13) {
    SCOPED_TRACE(length);
    batched.NextMany(values, length);
    for (int k = 0; k < length; ++k) ASSERT_EQ(values[k], single.Next()) << k;
    ASSERT_EQ(batched, single);
    single.Next();  // move the start through the ring of words
    batched.Next();
  }
}
