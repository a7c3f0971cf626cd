/*
 * Reads, checks, writes and loads the raw-double stopping tables and their ".sum" checksum files.
 * LoadStoppingCache hands LoadOrBuildCache a reader and a builder. The reader is
 * ReadStoppingCache, which uses Fault to check size, checksum and range, then compares the
 * recorded source. The builder warns about a stale table, runs compute and saves with
 * WriteStoppingCache. The stale text set by the last read carries over to the builder.
 */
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
#include "core/notice.h"
#include "core/table_cache.h"
#include "core/table_memory.h"
#include "core/table_source.h"
#include "core/terminal.h"

namespace {
std::string ChecksumPath(const std::string& path) { return path + ".sum"; }

std::string ChecksumText(std::uint64_t checksum) { return ChecksumHex(checksum) + "\n"; }

// Why the table at path cannot be taken, or an empty text; `recorded` takes the source
// its checksum file records.
std::string Fault(const std::string& path, double* values, std::size_t count, CacheRange range,
                  std::string& recorded) {
  std::ifstream in(path, std::ios::binary);
  // A table of count values must hold exactly count x 8 bytes; 1000 values need 8000.
  const std::streamoff bytes = static_cast<std::streamoff>(count * sizeof(double));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size != bytes)
    return "it holds " + std::to_string(size) + " bytes, not " + std::to_string(bytes);
  in.seekg(0, std::ios::beg);
  AdviseHugePages(values, count * sizeof(double));
  // The values land in the caller's array before any check, so a rejected table leaves them
  // overwritten until compute refills them.
  in.read(reinterpret_cast<char*>(values), bytes);
  if (in.gcount() != bytes) return "it cannot be read whole";

  std::ifstream sum(ChecksumPath(path), std::ios::binary);
  std::string stored;
  if (!std::getline(sum, stored) || stored.size() != 16)
    return "its checksum file " + ChecksumPath(path) + " is missing or not a checksum";
  // The second line is the recorded source; without that line the source is taken as empty.
  if (!std::getline(sum, recorded)) recorded.clear();
  const TableScan scan = ScanTable({values, count}, range.Lowest, range.Highest);
  // Both sides end in a newline, so the 16 stored digits are compared with the checksum of the
  // values just read.
  if (stored + "\n" != ChecksumText(scan.Checksum))
    return "its values do not match the checksum in " + ChecksumPath(path);
  // The range is checked only after the checksum matches; FirstOutside at or above count means no
  // value lies outside.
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
                       const char* owner, CacheRange range, const std::string& source, bool report,
                       std::string& stale) {
  // A missing table returns false before Fault runs, so it is never warned about.
  if (!std::ifstream(path, std::ios::binary).is_open()) return false;
  std::string recorded;
  const std::string fault = Fault(path, values, count, range, recorded);
  if (!fault.empty()) {
    if (report)
      Notice("# Warning: " + std::string(owner) + ", " + path + " is not a valid table (" + fault +
             "): computing the table again\n");
    return false;
  }
  stale = SourceDifferences(recorded, source);
  // A valid table built from another source is refused, and stale names the differences for the
  // builder's warning.
  if (!stale.empty()) return false;
  std::cerr << "# Reading " << path << Terminal::Correct << "\n";
  return true;
}

// The checksum goes into place before the table: a process that looks at the cache
// without the lock never finds the table without its checksum beside it.
void WriteStoppingCache(const std::string& path, const double* values, std::size_t count,
                        const std::string& source) {
  const std::string checksum = ChecksumText(TableChecksum({values, count})) + source + "\n";
  WriteTableCache(
      ChecksumPath(path), [&](std::ostream& out) { return bool(out << checksum); }, path);
  WriteTableCache(path, [&](std::ostream& out) {
    return bool(out.write(reinterpret_cast<const char*>(values),
                          static_cast<std::streamsize>(count * sizeof(double))));
  });
}

void LoadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, const std::string& source,
                       const std::function<void()>& compute) {
  std::string stale;
  LoadOrBuildCache(
      path,
      [&](bool report) {
        // Cleared before every read, so the builder's warning reports only what the last read
        // found.
        stale.clear();
        return ReadStoppingCache(path, values, count, owner, range, source, report, stale);
      },
      [&] {
        if (!stale.empty())
          Notice("# Warning: " + std::string(owner) + ", the table " + path +
                 " was built for other values (" + stale +
                 "); it is not used and is computed again\n");
        compute();
        WriteStoppingCache(path, values, count, source);
      });
}
