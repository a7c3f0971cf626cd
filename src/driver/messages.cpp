/*
 * Packs and unpacks the protocol's payloads on the current PVM buffer, one field at a time in a
 * fixed order; each unpacker reads back exactly the sequence its packer writes, and the wire-size
 * constants in the header depend on that sequence. Each unpacker fills a local copy, checks ranges
 * and finiteness, and assigns to the caller only when everything succeeds. Ion messages go through
 * UnpackJob, which checks the per-ion counts against the message length before it allocates any
 * records. Sixty-four-bit checksums travel as two ints.
 */
#include "driver/messages.h"

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <cmath>
#include <cstdint>

#include "config/limits.h"

namespace {
// The PVM interface takes non-const pointers; packing only reads through them.
template <class T>
T* Mutable(const T* value) {
  return const_cast<T*>(value);
}

bool PackBytes(const std::uint8_t& value) {
  return pvm_pkbyte(reinterpret_cast<char*>(Mutable(&value)), 1, 1) >= 0;
}
bool PackDoubles(const double* values, int count) {
  return pvm_pkdouble(Mutable(values), count, 1) >= 0;
}
bool PackVector(const Vector& v) {
  // The three components go out one double at a time, x, y, z; UnpackVector must read them in the
  // same order.
  return PackDoubles(&v.x, 1) && PackDoubles(&v.y, 1) && PackDoubles(&v.z, 1);
}
// The wire carries 4 bytes; the interface takes an unsigned long, 8 bytes here.
bool PackCounter(std::uint32_t value) {
  // The unpacker keeps only the low 32 bits, so a counter round-trips unchanged.
  unsigned long wide = value;
  return pvm_pkulong(&wide, 1, 1) >= 0;
}

bool UnpackByte(std::uint8_t& value) {
  return pvm_upkbyte(reinterpret_cast<char*>(&value), 1, 1) >= 0;
}
bool UnpackDoubles(double* values, int count) { return pvm_upkdouble(values, count, 1) >= 0; }
bool UnpackVector(Vector& v) {
  return UnpackDoubles(&v.x, 1) && UnpackDoubles(&v.y, 1) && UnpackDoubles(&v.z, 1);
}
bool UnpackCounter(std::uint32_t& value) {
  unsigned long wide = 0;
  if (pvm_upkulong(&wide, 1, 1) < 0) return false;
  value = static_cast<std::uint32_t>(wide);
  return true;
}
}  // namespace

bool FromDaemon(int buffer) {
  int bytes = 0, tag = 0, tid = 0;
  // A sender task id below zero marks a daemon. If pvm_bufinfo itself fails, the buffer counts as
  // not coming from a daemon.
  return pvm_bufinfo(buffer, &bytes, &tag, &tid) >= 0 && tid < 0;
}

bool PackParticle(const Particle& p) {
  const LatticeSite& s = p.Site;
  // The status enum travels as a 32-bit int; UnpackParticle checks that it lies in [0,
  // NumberOfStatuses) before casting it back.
  std::int32_t status = p.Status;
  // This field order is the wire format: UnpackParticle and ParticleWireBytes (188 bytes) must
  // follow it. The && chain stops at the first failed PVM call.
  return PackBytes(s.Species) && PackBytes(s.Basis) && PackVector(s.Pos) && PackBytes(s.SpeciesA) &&
         PackBytes(s.SpeciesB) && PackDoubles(&s.FractionA, 1) && PackVector(p.Abs) &&
         PackVector(p.Org) && PackVector(p.Dir) && PackDoubles(&p.Energy, 1) &&
         PackDoubles(&p.Ghi, 1) && PackDoubles(&p.ImpactParameter, 1) && PackDoubles(&p.Aux, 1) &&
         pvm_pkint(&status, 1, 1) >= 0 && pvm_pkshort(Mutable(&p.SplitLevel), 1, 1) >= 0 &&
         pvm_pkshort(Mutable(&p.SplitLevelBack), 1, 1) >= 0 && PackDoubles(&p.Weight, 1) &&
         PackDoubles(&p.Path, 1) && PackCounter(p.Collisions) && PackCounter(p.FreeFlights);
}

bool UnpackParticle(Particle& out) {
  // Unpacking into a local Particle leaves `out` untouched if any read or check fails.
  Particle p;
  LatticeSite& s = p.Site;
  std::int32_t status = 0;
  const bool read =
      UnpackByte(s.Species) && UnpackByte(s.Basis) && UnpackVector(s.Pos) &&
      UnpackByte(s.SpeciesA) && UnpackByte(s.SpeciesB) && UnpackDoubles(&s.FractionA, 1) &&
      UnpackVector(p.Abs) && UnpackVector(p.Org) && UnpackVector(p.Dir) &&
      UnpackDoubles(&p.Energy, 1) && UnpackDoubles(&p.Ghi, 1) &&
      UnpackDoubles(&p.ImpactParameter, 1) && UnpackDoubles(&p.Aux, 1) &&
      pvm_upkint(&status, 1, 1) >= 0 && pvm_upkshort(&p.SplitLevel, 1, 1) >= 0 &&
      pvm_upkshort(&p.SplitLevelBack, 1, 1) >= 0 && UnpackDoubles(&p.Weight, 1) &&
      UnpackDoubles(&p.Path, 1) && UnpackCounter(p.Collisions) && UnpackCounter(p.FreeFlights);
  // A species equal to N_ATOMS is still accepted here.
  if (!read || s.Species > N_ATOMS || status < 0 || status >= NumberOfStatuses) return false;
  // The master bins these: a value that is not finite would give no bin.
  const double used[] = {p.Abs.x, p.Abs.y, p.Abs.z, p.Weight, p.Path};
  // A NaN or infinite position, weight or path would give the master no bin, so the record is
  // refused.
  for (double value : used)
    if (!std::isfinite(value)) return false;
  p.Status = static_cast<ParticleStatus>(status);
  out = p;
  return true;
}

bool PackHisto(const VarHst& h) {
  return pvm_pkfloat(Mutable(&h.Min), 1, 1) >= 0 && pvm_pkfloat(Mutable(&h.Max), 1, 1) >= 0 &&
         pvm_pkfloat(Mutable(&h.mAncho), 1, 1) >= 0 &&
         pvm_pkfloat(Mutable(h.Bins), VarHstBins, 1) >= 0;
}

bool UnpackHisto(VarHst& out) {
  VarHst h;
  const bool read = pvm_upkfloat(&h.Min, 1, 1) >= 0 && pvm_upkfloat(&h.Max, 1, 1) >= 0 &&
                    pvm_upkfloat(&h.mAncho, 1, 1) >= 0 && pvm_upkfloat(h.Bins, VarHstBins, 1) >= 0;
  if (!read || !h.Valid()) return false;
  out = h;
  return true;
}

bool PackDepths(int jobIons, const Hist (&histograms)[SpeciesSlots]) {
  // The job's ion count goes first, followed by the zones of every one of the SpeciesSlots
  // histograms.
  if (pvm_pkint(&jobIons, 1, 1) < 0) return false;
  for (const Hist& h : histograms) {
    if (pvm_pkint(Mutable(&h.Zones), 1, 1) < 0 || !PackDoubles(h.ZoneDepth, MaxSplitZones) ||
        !PackDoubles(&h.MaxSampleDepth, 1) || !PackDoubles(&h.MinSampleDepth, 1))
      return false;
  }
  return true;
}

bool UnpackDepths(int& jobIons, Hist (&histograms)[SpeciesSlots]) {
  int ions = 0;
  // Accepts 1 to MaxJobIons; PackDepths itself does not check this range.
  if (pvm_upkint(&ions, 1, 1) < 0 || ions < 1 || ions > MaxJobIons) return false;
  struct Zones {
    int Count;
    double Depth[MaxSplitZones];
    double MaxSample, MinSample;
  } received[SpeciesSlots];
  for (Zones& z : received) {
    if (pvm_upkint(&z.Count, 1, 1) < 0 || !UnpackDoubles(z.Depth, MaxSplitZones) ||
        !UnpackDoubles(&z.MaxSample, 1) || !UnpackDoubles(&z.MinSample, 1))
      return false;
    if (z.Count < 0 || z.Count > MaxSplitZones) return false;
  }
  for (int slot = 0; slot < SpeciesSlots; ++slot) {
    Hist& h = histograms[slot];
    const Zones& z = received[slot];
    h.Zones = z.Count;
    // All MaxSplitZones depths are copied, not only the first Count of them.
    for (int i = 0; i < MaxSplitZones; ++i) h.ZoneDepth[i] = z.Depth[i];
    h.MaxSampleDepth = z.MaxSample;
    h.MinSampleDepth = z.MinSample;
  }
  jobIons = ions;
  return true;
}

namespace {
bool PackHalves(std::uint64_t value) {
  // Example: 0x0000000100000002 becomes halves {1, 2}, high half first; values above INT_MAX keep
  // their bit pattern as negative ints.
  int halves[2] = {static_cast<int>(static_cast<std::uint32_t>(value >> 32)),
                   static_cast<int>(static_cast<std::uint32_t>(value))};
  return pvm_pkint(halves, 2, 1) >= 0;
}
bool UnpackHalves(std::uint64_t& value) {
  int halves[2] = {0, 0};
  if (pvm_upkint(halves, 2, 1) < 0) return false;
  value = (std::uint64_t(static_cast<std::uint32_t>(halves[0])) << 32) |
          static_cast<std::uint32_t>(halves[1]);
  return true;
}
}  // namespace

bool PackIdentity(const RunIdentity& identity) {
  return PackHalves(identity.Build) && PackHalves(identity.Input);
}

bool UnpackIdentity(RunIdentity& identity) {
  RunIdentity read;
  if (!UnpackHalves(read.Build) || !UnpackHalves(read.Input)) return false;
  identity = read;
  return true;
}

bool PackJobCounters(const JobCounters& increments) {
  return PackDoubles(increments.data(), JobCounterCount);
}

bool UnpackJobCounters(JobCounters& out) {
  JobCounters c{};
  if (!UnpackDoubles(c.data(), JobCounterCount)) return false;
  for (double count : c)
    if (!(count >= 0.0 && count < 1e15 && count == std::floor(count))) return false;
  out = c;
  return true;
}

bool PackIons(const JobRecords& job, const JobCounters& increments) {
  int ions = static_cast<int>(job.PerIon.size());
  // With zero ions the PerIon array is not packed, so the data pointer of an empty vector is never
  // used.
  if (pvm_pkint(&ions, 1, 1) < 0 ||
      (ions > 0 && pvm_pkint(const_cast<int*>(job.PerIon.data()), ions, 1) < 0))
    return false;
  // Records go out back to back in ion order with no ion marker; only PerIon tells where each
  // ion's records end.
  for (const Particle& record : job.Records)
    if (!PackParticle(record)) return false;
  return PackJobCounters(increments);
}

namespace {
bool UnpackJob(int bytes, JobRecords& out, JobCounters& increments) {
  int ions = 0;
  // Unlike TAG_DEPTHS, a job of zero ions is accepted here.
  if (pvm_upkint(&ions, 1, 1) < 0 || ions < 0 || ions > MaxJobIons) return false;
  out.PerIon.resize(static_cast<std::size_t>(ions));
  if (ions > 0 && pvm_upkint(out.PerIon.data(), ions, 1) < 0) return false;
  long records = 0;
  for (int count : out.PerIon) {
    // Each running total is checked against the message length before records are allocated, so a
    // forged count cannot force a huge resize. Example: counts 3 and 1 with 2 ions need 4 + 8 +
    // 4*188 + JobCountersWireBytes bytes.
    if (count < 0 || IonsWireBytes(ions, records + count) > bytes) return false;
    records += count;
  }
  // The length must match exactly; any extra or missing bytes refuse the message.
  if (IonsWireBytes(ions, records) != bytes) return false;
  out.Records.resize(static_cast<std::size_t>(records));
  for (Particle& record : out.Records) {
    if (!UnpackParticle(record)) return false;
    // Statuses from BACK_SCATTERED to ION_NOT_FOLLOWED are treated as projectiles, which relies on
    // the order of the enum; these must have a species in [1, SpeciesSlots).
    const bool projectile = record.Status >= BACK_SCATTERED && record.Status <= ION_NOT_FOLLOWED;
    if (projectile && (record.Site.Species < 1 || record.Site.Species >= SpeciesSlots))
      return false;
  }
  return UnpackJobCounters(increments);
}
}  // namespace

bool UnpackIons(int bytes, JobRecords& job, JobCounters& increments) {
  // Clearing before and after the attempt means a refused message leaves no partial records
  // behind.
  job.Clear();
  if (UnpackJob(bytes, job, increments)) return true;
  job.Clear();
  return false;
}
