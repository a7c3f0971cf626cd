#include "physics/stopping_cache.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <locale>
#include <span>
#include <sstream>

#include "core/checksum.h"
#include "core/table_cache.h"
#include "core/table_memory.h"
#include "core/terminal.h"

namespace {
std::string ChecksumPath(const std::string& path) { return path + ".sum"; }

std::string ChecksumText(std::uint64_t checksum) {
  char text[18];
  std::snprintf(text, sizeof(text), "%016llx\n", static_cast<unsigned long long>(checksum));
  return text;
}

// Why the table at path cannot be taken, or an empty text.
std::string Fault(const std::string& path, double* values, std::size_t count, CacheRange range) {
  std::ifstream in(path, std::ios::binary);
  const std::streamoff bytes = static_cast<std::streamoff>(count * sizeof(double));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size != bytes)
    return "it holds " + std::to_string(size) + " bytes, not " + std::to_string(bytes);
  in.seekg(0, std::ios::beg);
  AdviseHugePages(values, count * sizeof(double));
  in.read(reinterpret_cast<char*>(values), bytes);
  if (in.gcount() != bytes) return "it cannot be read whole";

  std::ifstream sum(ChecksumPath(path), std::ios::binary);
  std::string stored;
  if (!std::getline(sum, stored) || stored.size() != 16)
    return "its checksum file " + ChecksumPath(path) + " is missing or not a checksum";
  const TableScan scan = ScanTable({values, count}, range.Lowest, range.Highest);
  if (stored + "\n" != ChecksumText(scan.Checksum))
    return "its values do not match the checksum in " + ChecksumPath(path);
  if (scan.FirstOutside < count) {
    const std::size_t n = scan.FirstOutside;
    std::ostringstream fault;
    fault.imbue(std::locale::classic());
    fault << "value " << n << " is " << values[n] << ", outside [" << range.Lowest << ", "
          << range.Highest << "]";
    return fault.str();
  }
  return std::string();
}
}  // namespace

bool ReadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, bool report) {
  if (!std::ifstream(path, std::ios::binary).is_open()) return false;
  const std::string fault = Fault(path, values, count, range);
  if (!fault.empty()) {
    if (report)
      std::cerr << "# Warning: " << owner << ", " << path << " is not a valid table (" << fault
                << "): computing the table again\n";
    return false;
  }
  std::cerr << "# Reading " << path << Terminal::Correct << "\n";
  return true;
}

// The checksum goes into place before the table: a process that looks at the cache
// without the lock never finds the table without its checksum beside it.
void WriteStoppingCache(const std::string& path, const double* values, std::size_t count) {
  const std::string checksum = ChecksumText(TableChecksum({values, count}));
  WriteTableCache(
      ChecksumPath(path), [&](std::ostream& out) { return bool(out << checksum); }, path);
  WriteTableCache(path, [&](std::ostream& out) {
    return bool(out.write(reinterpret_cast<const char*>(values),
                          static_cast<std::streamsize>(count * sizeof(double))));
  });
}

void LoadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, const std::function<void()>& compute) {
  LoadOrBuildCache(
      path,
      [&](bool report) { return ReadStoppingCache(path, values, count, owner, range, report); },
      [&] {
        compute();
        WriteStoppingCache(path, values, count);
      });
}
