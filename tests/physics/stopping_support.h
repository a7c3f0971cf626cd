// Helpers of the electronic-stopping tests: a private table directory set as
// TABLES3DDIR for the life of a test, and raw access to cache files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "physics/stopping_cache.h"

// A fresh directory, set (with its trailing '/') as TABLES3DDIR until destruction;
// the previous value comes back and the directory is removed.
class ScopedTableDirectory {
 public:
  ScopedTableDirectory() {
    char pattern[] = "/tmp/kestrane-stopping-XXXXXX";
    Path = mkdtemp(pattern);
    Prefix = Path + "/";
    const char* previous = getenv("TABLES3DDIR");
    HadPrevious = previous != nullptr;
    if (HadPrevious) Previous = previous;
    setenv("TABLES3DDIR", Prefix.c_str(), 1);
  }
  ~ScopedTableDirectory() {
    if (HadPrevious) {
      setenv("TABLES3DDIR", Previous.c_str(), 1);
    } else {
      unsetenv("TABLES3DDIR");
    }
    std::filesystem::remove_all(Path);
  }
  ScopedTableDirectory(const ScopedTableDirectory&) = delete;
  ScopedTableDirectory& operator=(const ScopedTableDirectory&) = delete;

  std::string Path;
  std::string Prefix;  // Path + "/"

 private:
  bool HadPrevious = false;
  std::string Previous;
};

inline std::vector<double> ReadDoubles(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<double> values;
  double value;
  while (in.read(reinterpret_cast<char*>(&value), sizeof(value))) values.push_back(value);
  return values;
}

inline void WriteDoubles(const std::string& path, const std::vector<double>& values) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(double)));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Writes a valid cache: the table and its checksum file, as the program writes them.
inline void WriteCache(const std::string& path, const std::vector<double>& values,
                       const std::string& source) {
  WriteStoppingCache(path, values.data(), values.size(), source);
}

// The names in the directory, sorted.
inline std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Table caches that are not the table: each planted in place of the table (with the
// checksum file given) must be warned about, computed again and replaced. `good` is
// the right table and `sum` its checksum file.
struct DamagedCache {
  std::string table, sum, reason;
};
inline std::vector<DamagedCache> DamagedCaches(const std::vector<double>& good,
                                               const std::string& sum) {
  auto bytes = [](const std::vector<double>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
  };
  auto withSum = [&](std::vector<double> values) {  // the checksum of damaged values
    const std::string path = std::filesystem::temp_directory_path() / "kestrane-damaged-sum";
    const std::string source = sum.substr(sum.find('\n') + 1, sum.rfind('\n') - sum.find('\n') - 1);
    WriteStoppingCache(path, values.data(), values.size(), source);
    const std::string text = ReadFile(path + ".sum");
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".sum");
    return text;
  };
  std::vector<double> scaled = good, nonFinite = good, negative = good, huge = good;
  for (double& value : scaled) value *= 2;
  nonFinite[17] = std::nan("");
  negative[3] = -1.0;
  huge[5] = 1e300;
  std::string random = bytes(good);
  for (std::size_t n = 0; n < random.size(); ++n)
    random[n] = static_cast<char>((n * 2654435761u) >> 11);
  std::string badSum = sum;
  badSum[0] = badSum[0] == '0' ? '1' : '0';
  return {
      {bytes(good).substr(8), sum, "bytes, not"},
      {bytes(good) + "12345678", sum, "bytes, not"},
      {random, sum, "do not match the checksum"},
      {std::string(good.size() * 8, '\0'), sum, "do not match the checksum"},
      {bytes(scaled), sum, "do not match the checksum"},
      {bytes(good), badSum, "do not match the checksum"},
      {bytes(good), "", "checksum file"},
      {bytes(nonFinite), withSum(nonFinite), "value 17 is nan, outside"},
      {bytes(negative), withSum(negative), "value 3 is -1, outside"},
      {bytes(huge), withSum(huge), "value 5 is 1e+300, outside"},
  };
}

inline std::uintmax_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }
