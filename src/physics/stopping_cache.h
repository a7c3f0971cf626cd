// Files of the two electronic-stopping caches: raw 8-byte doubles in the machine's byte
// order, no header, and beside each table the checksum of its values in a small file
// of its own ("<table>.sum", 16 hexadecimal digits), written after the table. A reader
// takes a table only when its size, its checksum and the range of its values hold; a
// missing or damaged table is computed by one process of the table directory while the
// others wait for it (core/table_cache.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The values that a table of a cache can hold.
struct CacheRange {
  double Lowest, Highest;
};

// Fills the count values from the table at path. true, with "# Reading " + path and the
// confirmation on the error stream, when it is valid; false when it is missing, or
// damaged (warned about, naming the owner and the reason, when `report` is true).
bool ReadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, bool report);

// Writes the table and then its checksum file, each under a temporary name renamed into
// place; a failure ends the process with 301, naming the path and the reason.
void WriteStoppingCache(const std::string& path, const double* values, std::size_t count);

// Reads the table at path, or has `compute` fill the values, which are then saved; only
// one process of the table directory computes a missing or damaged table.
void LoadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner, CacheRange range, const std::function<void()>& compute);
