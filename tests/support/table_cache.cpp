#include "support/table_cache.h"

#include <unistd.h>

#include <filesystem>

#include "core/format.h"

namespace fs = std::filesystem;

std::string SharedTableDirectory(const char* variable) {
  const fs::path directory = fs::path(KESTRANE_TEST_TABLES) / variable;
  fs::create_directories(directory);
  return directory.string() + "/";
}

void ProvideRadialDensities(const std::string& directory,
                            std::initializer_list<int> atomicNumbers) {
  for (int Z : atomicNumbers) {
    const std::string name = Format("N%02d.den", Z);
    const fs::path target = fs::path(directory) / name;
    if (fs::exists(target)) continue;
    const fs::path temporary = fs::path(directory) / (name + Format(".%d", getpid()));
    fs::copy_file(fs::path(KESTRANE_SOURCE_DIR) / "data" / name, temporary,
                  fs::copy_options::overwrite_existing);
    fs::rename(temporary, target);
  }
}
