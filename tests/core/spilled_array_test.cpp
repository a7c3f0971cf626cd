#include "core/spilled_array.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct Record {
  double A, B, C;
};

class SpilledArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrane-spill-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string SpillFile() const { return dir + "/" + SpillFileName; }

  std::string dir;
};

std::vector<double> From(const SpilledArray<Record>& array, std::int64_t from) {
  std::vector<double> seen;
  array.ForEach(from, [&](const Record& r) { seen.push_back(r.A); });
  return seen;
}

// Bounds the address space to what the process uses now and so many bytes more.
void BoundAddressSpace(std::size_t extra) {
  std::ifstream status("/proc/self/status");
  std::size_t size = 0;  // kB
  for (std::string key; status >> key;)
    if (key == "VmSize:") status >> size;
  const rlimit bound{rlim_t(size * 1024 + extra), rlim_t(size * 1024 + extra)};
  setrlimit(RLIMIT_AS, &bound);
}

// Adds elements until no room is left in 64 MB more address space, with a bound never
// reached; 3 when the room was refused with every element added still there in order.
int FillTheAddressSpace(const std::string& directory) {
  BoundAddressSpace(std::size_t(64) << 20);
  SampleMemory memory(std::size_t(1) << 40);
  memory.Place(directory);
  SpilledArray<Record> array(memory);
  std::size_t added = 0;
  while (array.Reserve(1 << 16) && added < (std::size_t(1) << 30))
    for (int i = 0; i < 1 << 16; ++i) array.Add(Record{double(added++), 0, 0});
  std::size_t seen = 0;
  bool ordered = true;
  array.ForEach([&](const Record& r) { ordered = ordered && r.A == double(seen++); });
  return ordered && seen == added && added > 0 && added < (std::size_t(1) << 30) ? 3 : 2;
}
}  // namespace

// Whatever the bound, the elements come back in order from any position, the memory
// held stays within the bound and a block of each array, and emptying the arrays frees
// every byte and removes the spill file.
TEST_F(SpilledArrays, ElementsComeBackInOrderWhateverIsSpilled) {
  const struct {
    const char* name;
    std::size_t bound;
    int count;
    bool spills;
  } cases[] = {{"nothing spilled", std::size_t(1) << 30, 5000, false},
               {"a block of one element", 30, 200, true},
               {"blocks of several elements", 24 * 32 * 7, 5000, true},
               {"none yet", 24 * 32 * 7, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMemory memory(c.bound);
    memory.Place(dir);
    {
      SpilledArray<Record> first(memory), second(memory);
      const std::size_t block = memory.BlockElements(sizeof(Record)) * sizeof(Record);
      for (int i = 0; i < c.count; ++i) {
        first.Add(Record{double(i), 0, 0});
        if (i % 3 == 0) second.Add(Record{-double(i), 0, 0});
        ASSERT_LE(memory.Held(), std::max(c.bound, block) + 2 * block) << i;
      }
      EXPECT_EQ(first.Count(), c.count);
      EXPECT_EQ(first.SpilledCount() > 0, c.spills);
      EXPECT_EQ(fs::exists(SpillFile()), c.spills);
      for (std::int64_t from : {std::int64_t(0), std::int64_t(1), first.SpilledCount(),
                                first.SpilledCount() + 1, std::int64_t(c.count - 1)}) {
        if (from >= c.count) continue;
        const std::vector<double> seen = From(first, from);
        ASSERT_EQ(seen.size(), std::size_t(c.count - from)) << from;
        for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], double(from + k)) << from;
      }
      const std::vector<double> other = From(second, 0);
      ASSERT_EQ(other.size(), std::size_t((c.count + 2) / 3));
      for (std::size_t k = 0; k < other.size(); ++k) ASSERT_EQ(other[k], -3.0 * k);
      first.DeleteAll();
      EXPECT_EQ(first.Count(), 0);
      EXPECT_TRUE(From(first, 0).empty());
      // The other array's spilled blocks keep the file.
      EXPECT_EQ(fs::exists(SpillFile()), second.SpilledCount() > 0);
      EXPECT_EQ(From(second, 0), other);
    }
    EXPECT_EQ(memory.Held(), 0u);
    EXPECT_FALSE(fs::exists(SpillFile()));
  }
}

// Room reserved for a job is taken without allocating, and an array emptied and filled
// again tells it by its generation.
TEST_F(SpilledArrays, ReservedRoomAllocatesNothingMore) {
  SampleMemory memory(std::size_t(1) << 30);
  SpilledArray<Record> array(memory);
  ASSERT_TRUE(array.Reserve(100000));
  const std::size_t held = memory.Held();
  EXPECT_GE(held, 100000 * sizeof(Record));
  for (int i = 0; i < 100000; ++i) array.Add(Record{double(i), 0, 0});
  EXPECT_EQ(memory.Held(), held);
  EXPECT_TRUE(array.Reserve(0));
  const unsigned generation = array.Generation();
  array.DeleteAll();
  EXPECT_NE(array.Generation(), generation);
}

// The spill file of a master that was killed outright goes when the next one comes to
// the directory.
TEST_F(SpilledArrays, ASpillFileLeftBehindGoesWhenTheDirectoryIsTaken) {
  { std::ofstream(SpillFile()) << "left by a killed master"; }
  SampleMemory memory(100);
  EXPECT_TRUE(fs::exists(SpillFile()));
  memory.Place(dir);
  EXPECT_FALSE(fs::exists(SpillFile()));
}

// A spill file that cannot be made, or not written (a full disk), leaves the array as
// it was and says why.
TEST_F(SpilledArrays, ASpillFileThatCannotBeWrittenRefusesTheRoomAndSaysWhy) {
  const struct {
    const char* name;
    std::string directory;
    bool full;  // the spill file is /dev/full
    std::string reason;
  } cases[] = {{"no directory", dir + "/missing", false, "No such file or directory"},
               {"a full disk", dir, true, "No space left on device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleMemory memory(100);
    memory.Place(c.directory);
    if (c.full) fs::create_symlink("/dev/full", SpillFile());
    SpilledArray<Record> array(memory);
    testing::internal::CaptureStderr();
    int added = 0;
    while (added < 100 && array.Reserve(1)) array.Add(Record{double(added++), 0, 0});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(added, 100);
    EXPECT_EQ(array.Count(), added);
    EXPECT_EQ(From(array, 0).size(), std::size_t(added));
    EXPECT_NE(said.find("# Error: master, the merged samples cannot be spilled to " + c.directory +
                        "/" + SpillFileName + ": " + c.reason + "\n"),
              std::string::npos)
        << said;
  }
}

// With the address space bounded and a bound that is never reached, the room for more
// elements is refused instead of ending the process, and nothing is spilled. (The
// address sanitizer reserves more address space than the bound.)
TEST_F(SpilledArrays, RoomThatNoMemoryCanTakeIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space bound cannot hold under the address sanitizer";
#endif
  EXPECT_EXIT(std::exit(FillTheAddressSpace(dir)), testing::ExitedWithCode(3), "");
  EXPECT_FALSE(fs::exists(SpillFile()));
}

TEST(SampleMemoryBound, ReadFromTheEnvironmentInMegabytes) {
  const struct {
    const char* value;
    std::size_t perBlock;  // elements of 24 bytes
  } cases[] = {{nullptr, MaxBlockBytes / 24}, {"1", (1 << 20) / 32 / 24}, {"0.0001", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv(SampleMemoryVariable, c.value, 1);
    else
      unsetenv(SampleMemoryVariable);
    SampleMemory memory;
    EXPECT_EQ(memory.BlockElements(24), c.perBlock);
  }
  unsetenv(SampleMemoryVariable);
}

TEST(SampleMemoryBoundDeathTest, ABoundThatIsNoNumberOfMegabytesIsRefused) {
  for (const char* value : {"", "lots", "0", "-1", "256M", "nan"}) {
    SCOPED_TRACE(value);
    EXPECT_EXIT(
        {
          setenv(SampleMemoryVariable, value, 1);
          SampleMemory memory;
          memory.BlockElements(24);
        },
        testing::ExitedWithCode(300 % 256),
        std::string("# Error: master, KESTRANE_SAMPLE_MEMORY is \"") + value +
            "\"; it must be a number of megabytes above 0");
  }
}
