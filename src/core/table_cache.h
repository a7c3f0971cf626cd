// Loading a table cache, or building it once for all the processes that share the table
// directory: the builder holds an exclusive lock (flock on "<cache>.lock" beside the
// cache), the others wait for it and then read the finished file instead of computing
// the same table again.
#pragma once

#include <functional>
#include <ostream>
#include <string>

// `load(warn)` reads the cache into place and returns true when it is present and valid;
// it warns about a damaged file only when `warn` is true. `build` computes the table and
// writes the cache (WriteTableCache). When the first load fails, the lock is taken, the
// cache is loaded again (another process may have finished it meanwhile) and built only
// when that fails too. Where no lock file can be made the cache is built without one
// (its writing will fail there and say why).
void LoadOrBuildCache(const std::string& path, const std::function<bool(bool warn)>& load,
                      const std::function<void()>& build);

// Writes a table cache atomically; a failure ends the process with 301, naming the table
// (the path itself, or the table that a file beside it belongs to) and the system's
// reason.
void WriteTableCache(const std::string& path, const std::function<bool(std::ostream&)>& write,
                     const std::string& table = std::string());
