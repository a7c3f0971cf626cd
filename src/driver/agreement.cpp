/*
 * Builds this process's run identity, the checksums of its executable and of its input file, and
 * words the difference between two identities. ReadRunInput hashes the input before and after
 * reading it, so the identity matches what was actually read.
 */
#include "driver/agreement.h"

#include "core/checksum.h"
#include "core/fatal.h"

namespace {
// The checksum of the file named by argv[1], or 0 without that argument; a failed hash is not
// reported here.
std::uint64_t InputChecksum(int argc, char* argv[]) {
  std::uint64_t checksum = 0;
  // A missing file is reported by the reading itself.
  if (argc > 1 && argv[1]) FileChecksum(argv[1], checksum);
  return checksum;
}
}  // namespace

RunIdentity ReadRunInput(Simulator& sim, int argc, char* argv[], Echo echo,
                         InputWarnings warnings) {
  RunIdentity own;
  // An executable that cannot be hashed counts as build 0.
  if (!FileChecksum("/proc/self/exe", own.Build)) own.Build = 0;
  own.Input = InputChecksum(argc, argv);
  ReadInputFile(sim.Parameters, sim.CurrentLayer, argc, argv, warnings, echo);
  // Hashing again after the read catches an input that was edited while it was being read.
  if (InputChecksum(argc, argv) != own.Input)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: ReadInputFile, " + std::string(argv[1]) +
              " changed while it was read; run it again once it is saved\n");
  return own;
}

std::string IdentityMismatch(const RunIdentity& master, const RunIdentity& own,
                             const std::string& input) {
  std::string why;
  if (own.Build != master.Build)
    why = "its executable (checksum " + ChecksumHex(own.Build) +
          ") is not the master's build (checksum " + ChecksumHex(master.Build) + ")";
  // When both values differ, the two reasons are joined with ", and ".
  if (own.Input != master.Input)
    why += (why.empty() ? "" : ", and ") + std::string("the input ") + input +
           " it read (checksum " + ChecksumHex(own.Input) +
           ") is not the one the master read (checksum " + ChecksumHex(master.Input) +
           "): the file has changed since the run began";
  return why;
}
