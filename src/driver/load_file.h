// The host file "load" of the master: entries of a host name and a process count,
// separated by white space, read afresh for every case. The reader names the line of
// every entry that it cannot use, so that a run that starts no slave says why.
#pragma once

#include <string>
#include <vector>

// A usable entry: a host with a positive process count, and the line it is on.
struct LoadEntry {
  std::string Host;
  int Count = 0;
  int Line = 0;
};

class LoadFile {
 public:
  // Reads "load" whole; ends the process with 300 when it cannot be read.
  LoadFile();

  // The next usable entry; false at the end of the file, or at an entry whose count is
  // not a number of processes, where the reading ends. Entries that cannot be used are
  // reported on the error stream with their line; those with the count 0 are skipped
  // without a word and only kept for NoSlaveReasons.
  bool Next(LoadEntry& entry);

  // Why the file started nothing, one "# ..." line each: the entries skipped without
  // a word, or that the file names no host.
  std::string NoSlaveReasons() const;

  // "\"load\", line N: ", the start of every message about a line.
  static std::string Where(int line);

 private:
  bool NextToken(std::string& token, int& line);

  std::string Text;
  std::size_t At = 0;
  int Line = 1;
  bool Ended = false;
  bool NamesHost = false;
  std::vector<std::string> Skipped;
};
