#include "physics/stopping_cache.h"

#include <fstream>
#include <iostream>

#include "core/files.h"
#include "core/terminal.h"


bool ReadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  const std::streamoff bytes = static_cast<std::streamoff>(count * sizeof(double));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size != bytes) {
    std::cerr << "# Warning: " << owner << ", " << path << " holds " << size << " bytes, not "
              << bytes << ": computing the table again\n";
    return false;
  }
  in.seekg(0, std::ios::beg);
  std::cerr << "# Reading " << path;
  in.read(reinterpret_cast<char*>(values), bytes);
  if (in.gcount() != bytes) {
    std::cerr << "\n# Warning: " << owner << ", " << path
              << " cannot be read whole: computing the table again\n";
    return false;
  }
  std::cerr << Terminal::Correct << "\n";
  return true;
}

bool WriteStoppingCache(const std::string& path, const double* values, std::size_t count) {
  return WriteFileAtomically(path, [&](std::ostream& out) {
    return bool(out.write(reinterpret_cast<const char*>(values),
                          static_cast<std::streamsize>(count * sizeof(double))));
  });
}
