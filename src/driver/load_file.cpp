#include "driver/load_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/fatal.h"

namespace {
// The longest host name the master takes.
constexpr std::size_t MaxHostName = 255;
// A host file holds a few lines; reading stops past this size (a device or a huge file
// given as "load" must not fill the memory).
constexpr std::size_t MaxLoadBytes = 1 << 20;

// A word of the file as a message can show it: control bytes as '?', cut after 40.
std::string Shown(const std::string& word) {
  std::string shown;
  for (char c : word.substr(0, 40)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (word.size() > 40) shown += "...";
  return shown;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class CountKind { Number, OutOfRange, NotANumber };

// A count is a whole number in decimal, with an optional sign, that fits an int.
CountKind ParseCount(const std::string& word, int& count) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, count);
  // An overflow also stops at the end of the digits.
  if (begin == end || stop != end) return CountKind::NotANumber;
  return error == std::errc() ? CountKind::Number : CountKind::OutOfRange;
}

void FailToRead(const char* reason) {
  Fatal(ExitStatus::BadArgumentOrUnreadableFile,
        std::string("# ERROR, I can not open the file \"load\"\n# \"load\": ") + reason + "\n");
}
}  // namespace

LoadFile::LoadFile() {
  std::FILE* file = std::fopen("load", "rb");
  if (!file) FailToRead(std::strerror(errno));
  char buffer[4096];
  std::size_t got;
  while (Text.size() <= MaxLoadBytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    Text.append(buffer, got);
  const int reason = errno;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A directory opens, but its reading fails.
  if (failed) FailToRead(std::strerror(reason));
  if (Text.size() > MaxLoadBytes) FailToRead("longer than 1 MiB, which no host file is");
  // A byte-order mark that an editor wrote before the first host is no part of it.
  if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) At = 3;
}

std::string LoadFile::Where(int line) { return "\"load\", line " + std::to_string(line) + ": "; }

bool LoadFile::NextToken(std::string& token, int& line) {
  while (At < Text.size() && IsSpace(Text[At])) {
    if (Text[At] == '\n') ++Line;
    ++At;
  }
  if (At == Text.size()) return false;
  const std::size_t start = At;
  while (At < Text.size() && !IsSpace(Text[At])) ++At;
  token = Text.substr(start, At - start);
  line = Line;
  return true;
}

bool LoadFile::Next(LoadEntry& entry) {
  while (!Ended) {
    std::string host, word;
    int line = 0, countLine = 0;
    if (!NextToken(host, line)) break;
    NamesHost = true;
    if (!NextToken(word, countLine)) {
      std::cerr << "# Error: " << Where(line) << "host " << Shown(host)
                << " has no process count\n";
      break;
    }
    int count = 0;
    const CountKind kind = ParseCount(word, count);
    if (kind != CountKind::Number) {
      std::cerr << "# Error: " << Where(countLine) << "the process count \"" << Shown(word)
                << "\" of host " << Shown(host)
                << (kind == CountKind::OutOfRange
                        ? " is out of range (a case has at most 99 slaves)"
                        : " is not a whole number")
                << "; the rest of \"load\" is not read\n";
      break;
    }
    if (host.size() > MaxHostName) {
      std::cerr << "# Error: " << Where(line) << "the host name " << Shown(host) << " has "
                << host.size() << " characters, more than " << MaxHostName
                << "; the entry is skipped\n";
      continue;
    }
    if (count < 0) {
      std::cerr << "# Warning: " << Where(line) << "the negative process count " << count
                << " of host " << Shown(host) << " is skipped\n";
      continue;
    }
    if (count == 0) {
      Skipped.push_back("# " + Where(line) + "host " + Shown(host) + " has the process count 0\n");
      continue;
    }
    entry = LoadEntry{host, count, line};
    return true;
  }
  Ended = true;
  return false;
}

std::string LoadFile::NoSlaveReasons() const {
  if (!NamesHost)
    return "# \"load\" names no host: write one host and its process count per line, for "
           "example \"localhost 4\"\n";
  std::string reasons;
  for (const std::string& line : Skipped) reasons += line;
  return reasons;
}
