// Helpers of the electronic-stopping tests: a private table directory set as
// TABLES3DDIR for the life of a test, and raw access to cache files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

inline std::uintmax_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }
