/*
 * Counts the result files that could not be written, reporting each one on the error stream
 * together with errno's reason.
 */
#include "core/unwritten.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/files.h"

namespace {
int Unwritten = 0;
}  // namespace

void ReportUnwrittenResult(const std::string& what, const std::string& path) {
  // The reason is taken before flushing, since a failing flush of std::cout may change errno. The
  // flush puts pending output ahead of the message.
  const char* reason = std::strerror(errno);
  std::cout.flush();
  std::cerr << what << path << ": " << reason << std::endl;
  ++Unwritten;
}

void WriteResultFile(const std::string& what, const std::string& path,
                     const std::function<bool(std::ostream&)>& write, Replacement replacement) {
  if (!WriteFileAtomically(path, write, replacement)) ReportUnwrittenResult(what, path);
}

void WriteResultFile(const std::string& what, const std::string& path, std::string_view text,
                     Replacement replacement) {
  if (!WriteFileAtomically(path, text, replacement)) ReportUnwrittenResult(what, path);
}

int UnwrittenResults() { return Unwritten; }
