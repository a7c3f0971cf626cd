/*
 * Ends the process on a fatal condition or a failed assertion. Both paths flush standard output,
 * write the message to the error stream and record the status. They then relay the message as a
 * fatal notice and run the registered clean-up once before exiting or aborting.
 */
#include "core/fatal.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "core/notice.h"

namespace {
void (*Cleanup)() = nullptr;
int Status = 0;

void RunCleanupOnce() {
  void (*cleanup)() = Cleanup;
  Cleanup = nullptr;  // a failure inside the clean-up must not recurse
  if (cleanup) cleanup();
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // For "src/core/list.h" this gives "list.h"; a path without '/' comes back whole.
  return slash ? slash + 1 : path;
}
}  // namespace

void SetFatalCleanup(void (*cleanup)()) { Cleanup = cleanup; }

int FatalStatus() { return Status; }

void Fatal(int status, const std::string& message) {
  std::cout.flush();
  std::cerr << message;
  std::cerr.flush();
  // Set before the relay, so a relay that reads FatalStatus passes on this status.
  Status = status;
  RelayNotice(NoticeKind::Fatal, message);
  RunCleanupOnce();
  std::exit(status);
}

void AssertionFailed(const char* expression, const char* file, int line) {
  std::cout.flush();
  std::ostringstream message;
  message << "Assertion failed: " << expression << ", file " << BaseName(file) << ", line " << line
          << "\n";
  std::cerr << message.str();
  std::cerr.flush();
  Status = 1;
  RelayNotice(NoticeKind::Fatal, message.str());
  RunCleanupOnce();
  std::abort();
}
