// A stand-in slave for the master's tests. A daemon whose environment holds
// KESTRANE_FAKE_SLAVE starts this test executable (under the name of the master's
// program) as the master's slaves; before any test runs, it then plays the slave that
// the mode names, over real PVM, and ends without running a test:
//   record   records its task id, seeds and case index, the sizes of the replies that
//            come before its first job with the damage they carry, and the sizes of
//            the replies to its first job, in the file "fake-slaves", and serves
//            well-formed jobs of the ions asked, each ion one record, each job with new
//            damage and the counters of FakeCounters;
//   silent   takes its seeds and never sends anything;
//   count, status, species, position, damage   sends a job with one malformed field;
//   vanish   ends between the two messages of its first job;
//   flood    once the file "go" exists, serves jobs whose first ion has FloodRecords
//            records;
//   deluge   once the file "go" exists, serves DelugeAfter well-formed jobs, then one
//            whose first ion has DelugeRecords records, a message larger than the room
//            left to a master whose memory is bounded.

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/format.h"
#include "driver/messages.h"
#include "support/wait.h"

namespace {
void Record(const std::string& line) {
  const int file = open("fake-slaves", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file < 0) return;
  if (write(file, line.data(), line.size()) < 0) perror("fake slave");
  close(file);
}

// Every slave of the case records what it was sent before any sends a job: otherwise
// the first could merge the whole case before the others had recorded, and they would
// be killed first. The case's slaves are the counts of "load"; each line of
// "fake-slaves" that a slave writes before its jobs ends with the case index.
void AwaitTheOthers(const std::string& kind, int caseIndex) {
  int slaves = 0;
  std::ifstream load("load");
  std::string host;
  for (int count; load >> host >> count;) slaves += count;
  WaitUntil([&] {
    std::ifstream records("fake-slaves");
    int recorded = 0;
    for (std::string line; std::getline(records, line);) {
      const std::size_t last = line.find_last_of(' ');
      recorded += line.rfind(kind + " ", 0) == 0 && last != std::string::npos &&
                  line.substr(last + 1) == std::to_string(caseIndex);
    }
    return recorded >= slaves;
  });
}

// One boron ion implanted at a place that changes from job to job.
Particle Implanted(int job) {
  Particle p;
  p.Site.Species = 1;
  p.Status = IMPLANTED_ION;
  p.Abs = Vector(100.0 + job, job % 7 - 3.0, job % 5 - 2.0);
  p.Path = 120.0 + job;
  p.Collisions = 10;
  return p;
}

// The counter increments of every job: per record of 10 collisions, 2 repeated
// partners, 3 re-orientations, 20 partners and 1 crowded turn.
constexpr JobCounters FakeCounters = {2.0, 3.0, 20.0, 1.0};
// The new damage of every job, defects per A^3 in every bin.
constexpr float FakeNewDamage = 1e-5f;
constexpr int FloodRecords = 2000;
constexpr int DelugeAfter = 20;
constexpr int DelugeRecords = 200000;

VarHst Histogram(float value) {
  VarHst h;
  h.Min = 0.0f;
  h.Max = 100.0f;
  h.mAncho = 1.0f;
  for (float& bin : h.Bins) bin = value;
  return h;
}

int Length(int buffer) {
  int bytes = -1, tag = 0, tid = 0;
  if (buffer < 0 || pvm_bufinfo(buffer, &bytes, &tag, &tid) < 0) return -1;
  return bytes;
}

// The ions of the next job, at the head of a TAG_DEPTHS in the receive buffer.
int JobIons() {
  int ions = 0;
  return pvm_upkint(&ions, 1, 1) < 0 ? 0 : ions;
}

[[noreturn]] void Serve(const std::string& mode) {
  const int parent = pvm_parent();
  int seeds[2] = {-1, -1};
  int caseIndex = -1;
  if (pvm_recv(parent, TAG_SEEDS) < 0 || pvm_upkint(seeds, 2, 1) < 0 ||
      pvm_upkint(&caseIndex, 1, 1) < 0)
    _exit(1);
  if (mode == "record") {
    Record(Format("seeds %x %d %d %d\n", pvm_mytid(), seeds[0], seeds[1], caseIndex));
    AwaitTheOthers("seeds", caseIndex);
  }
  if (mode == "silent") pause();
  // The replies that the first job starts from come right after the seeds.
  const int firstDepths = Length(pvm_recv(parent, TAG_DEPTHS));
  int ions = JobIons();
  const int firstDamage = Length(pvm_recv(parent, TAG_DAMAGE));
  VarHst profile{};
  if (firstDepths < 0 || firstDamage < 0 || !UnpackHisto(profile)) _exit(1);
  double damage = 0.0;
  for (float bin : profile.Bins) damage += bin;
  if (mode == "record") {
    Record(
        Format("first %x %d %d %g %d\n", pvm_mytid(), firstDepths, firstDamage, damage, caseIndex));
    AwaitTheOthers("first", caseIndex);
  }

  if (mode == "flood" || mode == "deluge") WaitUntil([] { return std::ifstream("go").good(); });

  for (int job = 0, ion = 0;; ++job) {
    JobRecords records;
    for (int i = 0; i < ions; ++i, ++ion) {
      Particle record = Implanted(ion);
      if (mode == "status") record.Status = static_cast<ParticleStatus>(NumberOfStatuses);
      if (mode == "species") record.Site.Species = 10;
      if (mode == "position") record.Abs.x = std::nan("");
      const int count = i > 0                                    ? 1
                        : mode == "flood"                        ? FloodRecords
                        : mode == "deluge" && job == DelugeAfter ? DelugeRecords
                                                                 : 1;
      records.PerIon.push_back(count);
      records.Records.insert(records.Records.end(), count, record);
    }
    // The first ion counts a record more than it has.
    if (mode == "count") records.PerIon[0] += 1;
    pvm_initsend(PvmDataDefault);
    PackIons(records, FakeCounters);
    pvm_send(parent, TAG_IONS);
    if (mode == "vanish") {
      pvm_exit();
      _exit(0);
    }
    VarHst newDamage = Histogram(FakeNewDamage);
    if (mode == "damage") newDamage.mAncho = 0.0f;
    pvm_initsend(PvmDataDefault);
    PackHisto(Histogram(1.0f));
    PackHisto(newDamage);
    pvm_send(parent, TAG_DAMAGE_DELTA);

    const int depths = Length(pvm_recv(parent, TAG_DEPTHS));
    ions = JobIons();
    const int damage = Length(pvm_recv(parent, TAG_DAMAGE));
    if (depths < 0 || damage < 0) break;
    if (mode == "record" && job == 0) Record(Format("replies %d %d\n", depths, damage));
  }
  pvm_exit();
  _exit(0);
}

[[maybe_unused]] const bool Served = [] {
  if (const char* mode = std::getenv("KESTRANE_FAKE_SLAVE")) Serve(mode);
  return false;
}();
}  // namespace
