/*
 * Gives the tests their table directories under the KESTRANE_TEST_TABLES root and fills them with
 * the shipped radial density files, comparing whole files byte for byte so a copy that already
 * matches is kept as it is.
 */
#include "support/table_cache.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/format.h"

namespace fs = std::filesystem;

namespace {
std::string Contents(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}
}  // namespace

std::string SharedTableDirectory(const char* variable) {
  const fs::path directory = fs::path(KESTRANE_TEST_TABLES) / variable;
  fs::create_directories(directory);
  return directory.string() + "/";
}

void ProvideRadialDensities(const std::string& directory,
                            std::initializer_list<int> atomicNumbers) {
  for (int Z : atomicNumbers) {
    // Atomic number 7 gives N07.den, the same name in the data directory and in the target.
    const std::string name = Format("N%02d.den", Z);
    const fs::path target = fs::path(directory) / name;
    const fs::path shipped = fs::path(KESTRANE_SOURCE_DIR) / "data" / name;
    if (fs::exists(target) && Contents(target) == Contents(shipped)) continue;
    // The process id keeps two test processes from writing the same temporary, and staying in the
    // directory lets the rename replace the target in one step.
    const fs::path temporary = fs::path(directory) / (name + Format(".%d", getpid()));
    fs::copy_file(shipped, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, target);
  }
}
