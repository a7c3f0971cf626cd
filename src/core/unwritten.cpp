#include "core/unwritten.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
int Unwritten = 0;
}  // namespace

void ReportUnwrittenResult(const std::string& what, const std::string& path) {
  const char* reason = std::strerror(errno);
  std::cout.flush();
  std::cerr << what << path << ": " << reason << std::endl;
  ++Unwritten;
}

int UnwrittenResults() { return Unwritten; }
