// The five messages of the master/slave protocol (docs/messages.md) and the packers of
// what travels: a job's final states (Particle records), a VarHst, and the job size with
// the split-zone part of the ten Hist records.
// Packers work on the current PVM buffer; unpackers report whether every call succeeded
// and the unpacked values are what a message of this program can hold.
#pragma once

#include <cstdint>
#include <vector>

#include "core/atom.h"
#include "core/varhst.h"
#include "transport/hist.h"
#include "transport/job_counters.h"

constexpr int TAG_IONS = 1;
constexpr int TAG_DEPTHS = 2;
constexpr int TAG_SEEDS = 4;
constexpr int TAG_DAMAGE_DELTA = 5;
constexpr int TAG_DAMAGE = 6;
// Sent by the PVM daemon when a watched task ends (the master watches its slaves, a
// slave its master).
constexpr int TAG_TASK_EXIT = 7;
// Sent by the PVM daemon when a host of the master's slaves leaves the virtual machine.
constexpr int TAG_HOST_DELETE = 8;
// A slave's message for the master's terminal: an int, 1 when the slave ends with it
// (core/notice.h), then the text.
constexpr int TAG_SLAVE_NOTE = 10;
// The longest text of a TAG_SLAVE_NOTE that the master prints.
constexpr int SlaveNoteLimit = 16384;

// Task-exit and host-deletion notices come from a PVM daemon, whose task ids have the
// top bit set (they are negative as ints); a task cannot send one.
bool FromDaemon(int buffer);

// The seeds of TAG_SEEDS lie in [0, SeedLimit).
constexpr int SeedLimit = 30000;

// The most ions of one job.
constexpr int MaxJobIons = 1000;

// A job's final states: the records of its ions in turn, and how many each ion has.
struct JobRecords {
  std::vector<int> PerIon;
  std::vector<Particle> Records;
  void Clear() {
    PerIon.clear();
    Records.clear();
  }
};

// What the master sends after the seeds and the case index of TAG_SEEDS, and each slave
// must share (driver/agreement.h): each checksum travels as two ints, high half first.
struct RunIdentity {
  std::uint64_t Build = 0;  // checksum of the executable file
  std::uint64_t Input = 0;  // checksum of the input file as it was read
};
bool PackIdentity(const RunIdentity& identity);
bool UnpackIdentity(RunIdentity& identity);

// Each returns false when a PVM call failed.
bool PackParticle(const Particle& particle);
bool PackHisto(const VarHst& histogram);
// TAG_DEPTHS: the ions of the next job (1 to MaxJobIons), then the split zones.
bool PackDepths(int jobIons, const Hist (&histograms)[SpeciesSlots]);
// A job's counter increments, after the records of its TAG_IONS.
bool PackJobCounters(const JobCounters& increments);
// TAG_IONS: the number of ions, the records of each ion, then the job's counters.
bool PackIons(const JobRecords& job, const JobCounters& increments);

// Each returns false when a PVM call failed or a value cannot belong to this program's
// records (species or status out of range, a position, weight or path that is not
// finite, a histogram range that is not one, zone counts beyond the zones); the
// destination is then left as it was.
bool UnpackParticle(Particle& particle);
bool UnpackHisto(VarHst& histogram);
bool UnpackDepths(int& jobIons, Hist (&histograms)[SpeciesSlots]);
// Refuses counts that are not whole non-negative numbers.
bool UnpackJobCounters(JobCounters& increments);
// A TAG_IONS of the given length; also refuses more than MaxJobIons ions, a length that
// is not the one of the ions' records, and projectiles without a species slot; a
// refused job is left empty.
bool UnpackIons(int bytes, JobRecords& job, JobCounters& increments);

// Wire sizes in the default (XDR) encoding, against which every received message's
// length is checked. A particle record: four bytes padded to 4 each, 19 doubles, the
// status, two shorts padded to 4 and two 4-byte counters.
constexpr int ParticleWireBytes = 4 * 4 + 19 * 8 + 4 + 2 * 4 + 2 * 4;
constexpr int HistoWireBytes = (3 + VarHstBins) * 4;
constexpr int DepthsWireBytes = 4 + SpeciesSlots * (4 + (MaxSplitZones + 2) * 8);
constexpr int SeedsWireBytes = 3 * 4 + 4 * 4;
constexpr int JobCountersWireBytes = JobCounterCount * 8;
// A TAG_IONS of the given ions and records, and the job's counters.
constexpr long IonsWireBytes(long ions, long records) {
  return 4 + ions * 4 + records * ParticleWireBytes + JobCountersWireBytes;
}
