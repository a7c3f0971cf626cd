#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {
bool MoveIntoPlace(const std::string& temporary, const std::string& path, Replacement replacement) {
  // The exchange needs an old file and a file system that can exchange; without them
  // the rename does the same.
  if (replacement == Replacement::Interim &&
      renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    // The old file has the temporary name now; what cannot be removed so (a directory)
    // goes back, and the rename fails on it.
    if (unlink(temporary.c_str()) == 0) return true;
    renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}
}  // namespace

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                         Replacement replacement) {
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof(suffix));  // with the terminating zero
  int descriptor = mkstemp(name.data());
  if (descriptor < 0) return false;  // errno says why
  // mkstemp creates the file private; give it the permissions of an ordinary file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  close(descriptor);

  const std::string temporary(name.data());
  // The reason of the first failure is kept in errno for the caller's message; a stream
  // that fails without a system error (or `write` failing on its own) counts as EIO.
  errno = 0;
  bool written;
  {
    // Appended to, since it is empty: after a truncating open ext4 would write the file
    // out at its close.
    std::ofstream out(temporary, std::ios::binary | std::ios::app);
    written = out.is_open() && write(out);
    out.flush();
    written = written && out.good();
    out.close();
    written = written && !out.fail();
  }
  int reason = written ? 0 : (errno ? errno : EIO);
  if (written && !MoveIntoPlace(temporary, path, replacement)) reason = errno;
  if (reason != 0) {
    std::remove(temporary.c_str());
    errno = reason;
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, Replacement replacement) {
  return WriteFileAtomically(
      path, [&](std::ostream& out) { return bool(out << text); }, replacement);
}

std::string TablePath(const char* variable, const std::string& name) {
  const char* value = std::getenv(variable);
  std::string directory = value ? std::string(value) : std::string("./");
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + name;
}
