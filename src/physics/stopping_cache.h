// Files of the two electronic-stopping caches: raw 8-byte doubles in the machine's byte
// order, no header. A reader takes a file only when its size is exactly that of the
// table; a writer never leaves a half-written file where a reader could see it.
#pragma once

#include <cstddef>
#include <string>

// Fills the count values from the file and returns true, printing "# Reading " + path
// and the confirmation on the error stream. A missing file returns false silently; a
// file of another size, or one that cannot be read whole, is reported with a warning
// naming the owner and returns false, so that the caller computes the table again.
bool ReadStoppingCache(const std::string& path, double* values, std::size_t count,
                       const char* owner);

// Writes the count values under a temporary name and renames the file into place;
// false when anything fails (nothing is left behind then).
bool WriteStoppingCache(const std::string& path, const double* values, std::size_t count);
