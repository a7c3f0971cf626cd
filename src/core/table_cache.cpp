#include "core/table_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fatal.h"
#include "core/files.h"

namespace {
[[noreturn]] void CannotWrite(const std::string& path, int reason) {
  Fatal(ExitStatus::CannotWrite,
        "# Error: cannot write the table " + path + ": " + std::strerror(reason) + "\n");
}
}  // namespace

void LoadOrBuildCache(const std::string& path, const std::function<bool(bool warn)>& load,
                      const std::function<void()>& build) {
  if (load(true)) return;
  // A directory that cannot take the lock file beside the table cannot take the table
  // either: the build goes on alone and its own reading or writing says what is wrong.
  const int lock = open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) {
    build();
    return;
  }
  int locked;
  do locked = flock(lock, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (!load(false)) build();
  close(lock);  // releases the lock
}

void WriteTableCache(const std::string& path, const std::function<bool(std::ostream&)>& write,
                     const std::string& table) {
  if (!WriteFileAtomically(path, write)) CannotWrite(table.empty() ? path : table, errno);
}
