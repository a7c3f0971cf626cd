/*
 * Takes an exclusive, non-blocking flock on run.lock and keeps the descriptor open for the life of
 * the process. When the lock is already held, the process ends, quoting the holder's pid and host
 * read from the file. When the lock is taken, the file is rewritten with this process's own pid
 * and host.
 */
#include "driver/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fatal.h"

void TakeRunLock(const std::string& directory) {
  const std::string path = directory + "/run.lock";
  // Kept open (and locked) until the process ends; not inherited by the plot windows.
  const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0)
    Fatal(ExitStatus::CannotWrite, "# Error: master, the results directory " + directory +
                                       " cannot be written: " + path + ": " + std::strerror(errno) +
                                       "\n");
  int locked;
  // Retried only when a signal interrupts the call.
  do locked = flock(lock, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int reason = errno;
    // Any failure other than a held lock is reported as unwritable.
    if (reason != EWOULDBLOCK)
      Fatal(ExitStatus::CannotWrite, "# Error: master, the results directory " + directory +
                                         " cannot be locked: " + path + ": " +
                                         std::strerror(reason) + "\n");
    char holder[256] = {};
    const ssize_t bytes = pread(lock, holder, sizeof(holder) - 1, 0);
    std::string other = bytes > 0 ? std::string(holder, static_cast<std::size_t>(bytes)) : "";
    while (!other.empty() && (other.back() == '\n' || other.back() == ' ')) other.pop_back();
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: master, the results directory " + directory + " is in use by another run (" +
              (other.empty() ? std::string("its pid is not recorded yet") : other) +
              "); this run is refused\n");
  }
  // Zero-filled, with one byte kept back, so the name stays terminated even if gethostname
  // truncates it.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  const std::string holder =
      "pid " + std::to_string(static_cast<long>(getpid())) + " on host " + host + "\n";
  // Truncates before writing, so that no tail of a longer earlier record remains.
  if (ftruncate(lock, 0) != 0 ||
      pwrite(lock, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size()))
    Fatal(ExitStatus::CannotWrite, "# Error: master, the results directory " + directory +
                                       " cannot be written: " + path + ": " + std::strerror(errno) +
                                       "\n");
}
