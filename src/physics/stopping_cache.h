// Files of the two electronic-stopping caches: raw 8-byte doubles in the machine's byte
// order, no header, and beside each table a small file of its own ("<table>.sum") with
// the checksum of its values (16 hexadecimal digits) on its first line and what it was
// built from (core/table_source.h) on its second. A reader takes a table only when its
// size, its checksum, the range of its values and its source hold; a missing or damaged
// table, or one built from other values, is computed by one process of the table
// directory while the others wait for it (core/table_cache.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The values that a table of a cache can hold.
struct CacheRange {
  double Lowest, Highest;
};

// Fills the count values from the table at path. true, with "# Reading " + path and the
// confirmation on the error stream, when it is valid and built from `source`; false
// when it is missing, damaged (warned about, naming the owner and the reason, when
// `report` is true) or built from other values (`stale` then says which).
bool ReadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, const std::string& source, bool report,
                       std::string& stale);

// Writes the checksum file, with the source, and then the table, each under a temporary
// name renamed into place; a failure ends the process with 301, naming the path and the
// reason.
void WriteStoppingCache(const std::string& path, const double* values, std::size_t count,
                        const std::string& source);

// Reads the table at path, or has `compute` fill the values, which are then saved; only
// one process of the table directory computes a missing or damaged table, or one built
// from other values than `source`, which it warns about (core/notice.h).
void LoadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, const std::string& source,
                       const std::function<void()>& compute);
