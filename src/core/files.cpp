#include "core/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write) {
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
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    written = out.is_open() && write(out);
    out.flush();
    written = written && out.good();
    out.close();
    written = written && !out.fail();
  }
  int reason = written ? 0 : (errno ? errno : EIO);
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) reason = errno;
  if (reason != 0) {
    std::remove(temporary.c_str());
    errno = reason;
    return false;
  }
  return true;
}

std::string TablePath(const char* variable, const std::string& name) {
  const char* value = std::getenv(variable);
  std::string directory = value ? std::string(value) : std::string("./");
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + name;
}
