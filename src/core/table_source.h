// What a table cache was built from, its key: words "name=value" that the cache keeps
// beside its values and that a reader compares with what it needs, so that a table of
// other inputs is computed again rather than used.
#pragma once

#include <string>

// A value that leaves its word out of the comparison (it cannot be known here).
inline const std::string UnknownSourceValue = "?";

// Why a table recorded as built from `recorded` does not hold `wanted`: each word of
// `wanted` whose value differs, as "name value there and value here", joined by "; ";
// empty when none differs.
std::string SourceDifferences(const std::string& recorded, const std::string& wanted);
