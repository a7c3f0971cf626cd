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
  const std::string lockPath = path + ".lock";
  // The lock file lies beside the table: a directory that cannot take it cannot take
  // the table either, so the table is named with the reason.
  const int lock = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) CannotWrite(path, errno);
  int locked;
  do locked = flock(lock, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) CannotWrite(path, errno);
  if (!load(false)) build();
  close(lock);  // releases the lock
}

void WriteTableCache(const std::string& path, const std::function<bool(std::ostream&)>& write) {
  if (!WriteFileAtomically(path, write)) CannotWrite(path, errno);
}
