// The packers over real PVM: this test process, enrolled in a private daemon, sends each
// message to itself and unpacks what the daemon delivers.
#include "driver/messages.h"

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "driver/pvm_support.h"

namespace {
// Tag of the messages this process sends to itself; Deliver receives only a message from this task
// with this tag.
constexpr int TestTag = 11;

// Each test starts from the empty send buffer that SetUp opens; a test that sends several messages
// calls pvm_initsend again before each, since Deliver sends whatever the active send buffer holds.
class MessagesTest : public ::testing::Test {
 protected:
  // The daemon must be running before pvm_mytid enrolls this process; a non-positive task id is a
  // PVM error and stops the test.
  void SetUp() override {
    ASSERT_TRUE(EnrolledDaemon().Running());
    self = pvm_mytid();
    ASSERT_GT(self, 0);
    pvm_setopt(PvmAutoErr, 0);  // unpacking past the end is a tested case, not noise
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
  }

  // Sends the packed buffer to this process and makes the delivered message the active
  // receive buffer; returns its length as PVM reports it.
  int Deliver() {
    // pvm_recv waits for the message, and the buffer it returns becomes the active receive buffer
    // that the Unpack functions read; the sender check confirms it is this process's own message.
    // Returns -1 if pvm_bufinfo fails.
    EXPECT_GE(pvm_send(self, TestTag), 0);
    const int buffer = pvm_recv(self, TestTag);
    int bytes = -1, tag = 0, tid = 0;
    EXPECT_GE(pvm_bufinfo(buffer, &bytes, &tag, &tid), 0);
    EXPECT_EQ(tid, self);
    return bytes;
  }

  // This task's id, set by SetUp; it is the destination and expected sender of every delivered
  // message.
  int self = 0;
};

// Every field differs from its default and from every other field.
Particle Distinct() {
  // Values sit at type edges, so a narrowed or sign-swapped wire field changes them: SplitLevel
  // -32768 and SplitLevelBack 32767 are the 16-bit signed extremes, Collisions 4294967295 is the
  // uint32 maximum, FreeFlights 2147483648 is one past the int32 maximum, and Org.z 1e-300 is near
  // the double minimum.
  Particle p;
  p.Site.Species = 3;
  p.Site.Basis = 17;
  p.Site.Pos = Vector(0.25, -0.5, 0.75);
  p.Site.SpeciesA = 4;
  p.Site.SpeciesB = 255;
  p.Site.FractionA = 0.3125;
  p.Abs = Vector(101.5, -2.25, 3.125);
  p.Org = Vector(-7.5, 8.0, 1e-300);
  p.Dir = Vector(0.48, 0.6, -0.64);
  p.Energy = 12345.678;
  p.Ghi = 1.0862e-05;
  p.ImpactParameter = 0.987654321;
  p.Status = ION_NOT_FOLLOWED;
  p.Aux = -42.0;
  p.SplitLevel = -32768;
  p.SplitLevelBack = 32767;
  p.Weight = 6.103515625e-05;
  p.Collisions = 4294967295u;
  p.FreeFlights = 2147483648u;
  p.Path = 1e12;
  return p;
}

void ExpectSame(const Vector& a, const Vector& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

// Exact equality field by field, with no tolerance, so the round trip must be bit for bit and a
// failure names the field.
void ExpectSame(const Particle& a, const Particle& b) {
  EXPECT_EQ(a.Site.Species, b.Site.Species);
  EXPECT_EQ(a.Site.Basis, b.Site.Basis);
  ExpectSame(a.Site.Pos, b.Site.Pos);
  EXPECT_EQ(a.Site.SpeciesA, b.Site.SpeciesA);
  EXPECT_EQ(a.Site.SpeciesB, b.Site.SpeciesB);
  EXPECT_EQ(a.Site.FractionA, b.Site.FractionA);
  ExpectSame(a.Abs, b.Abs);
  ExpectSame(a.Org, b.Org);
  ExpectSame(a.Dir, b.Dir);
  EXPECT_EQ(a.Energy, b.Energy);
  EXPECT_EQ(a.Ghi, b.Ghi);
  EXPECT_EQ(a.ImpactParameter, b.ImpactParameter);
  EXPECT_EQ(a.Status, b.Status);
  EXPECT_EQ(a.Aux, b.Aux);
  EXPECT_EQ(a.SplitLevel, b.SplitLevel);
  EXPECT_EQ(a.SplitLevelBack, b.SplitLevelBack);
  EXPECT_EQ(a.Weight, b.Weight);
  EXPECT_EQ(a.Collisions, b.Collisions);
  EXPECT_EQ(a.FreeFlights, b.FreeFlights);
  EXPECT_EQ(a.Path, b.Path);
}

// Max 250 is 100 widths of 2.5, the range that the refusal cases further down break one part at a
// time; bins run from -7 (bin 0) upward by 0.5, so every bin differs and some are negative.
VarHst Grown() {
  VarHst h;
  h.Min = 0.0f;
  h.Max = 250.0f;
  h.mAncho = 2.5f;
  for (int i = 0; i < VarHstBins; ++i) h.Bins[i] = 0.5f * i - 7.0f;
  return h;
}

void ExpectSame(const VarHst& a, const VarHst& b) {
  EXPECT_EQ(a.Min, b.Min);
  EXPECT_EQ(a.Max, b.Max);
  EXPECT_EQ(a.mAncho, b.mAncho);
  for (int i = 0; i < VarHstBins; ++i) EXPECT_EQ(a.Bins[i], b.Bins[i]) << "bin " << i;
}

// The offset tells sent from received arrays apart: with offset 1, slot 3 depth 2 is 303; with
// offset -1e6 it is -1e6 + 302.
void FillZones(Hist (&h)[SpeciesSlots], double offset) {
  for (int slot = 0; slot < SpeciesSlots; ++slot) {
    h[slot].Zones = slot * 2;  // slot 0 has no zone and still carries its 20 depths
    for (int i = 0; i < MaxSplitZones; ++i) h[slot].ZoneDepth[i] = offset + slot * 100 + i;
    h[slot].MaxSampleDepth = offset + 5000.0 + slot;
    h[slot].MinSampleDepth = offset - 3.0 - slot;
  }
}
}  // namespace

TEST_F(MessagesTest, ParticleRoundTripsEveryFieldInItsWireSize) {
  const Particle sent = Distinct();
  ASSERT_TRUE(PackParticle(sent));
  EXPECT_EQ(Deliver(), ParticleWireBytes);
  Particle received;  // every field differs from the sent record before unpacking
  ASSERT_TRUE(UnpackParticle(received));
  ExpectSame(sent, received);
}

// FreeFlights carries ~value, so the value 0 sends 4294967295 beside 0, and each message checks
// both fields at opposite ends of the range, including both sides of 2^31.
TEST_F(MessagesTest, CountersTravelOverTheirWholeRange) {
  const std::uint32_t values[] = {0u, 1u, 2147483647u, 2147483648u, 4294967294u, 4294967295u};
  for (std::uint32_t value : values) {
    SCOPED_TRACE(value);
    // A fresh buffer per value: without it the new record would follow the previous one, and
    // unpacking would read the old record.
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    Particle sent = Distinct();
    sent.Collisions = value;
    sent.FreeFlights = ~value;
    ASSERT_TRUE(PackParticle(sent));
    Deliver();
    Particle received;
    ASSERT_TRUE(UnpackParticle(received));
    EXPECT_EQ(received.Collisions, value);
    EXPECT_EQ(received.FreeFlights, ~value);
  }
}

// A final state of the given species and status, told apart by its depth.
Particle FinalState(int species, ParticleStatus status, double depth) {
  Particle p = Distinct();
  p.Site.Species = static_cast<std::uint8_t>(species);
  p.Status = status;
  p.Abs.x = depth;
  return p;
}

// The empty job checks that zero ions and zero records still pack and unpack.
TEST_F(MessagesTest, JobsOfManyIonsRoundTripIonByIonInTheirWireSize) {
  JobRecords empty;
  JobRecords boron;  // two ions, one of them back-scattered
  boron.PerIon = {1, 1};
  boron.Records = {FinalState(1, IMPLANTED_ION, 40.0), FinalState(1, BACK_SCATTERED, -1.0)};
  JobRecords bf2;  // BF2: three atoms an ion, each a projectile of its own species
  for (int ion = 0; ion < 3; ++ion) {
    bf2.PerIon.push_back(3);
    for (int species : {1, 2, 2})
      bf2.Records.push_back(FinalState(species, IMPLANTED_ION, 10.0 * ion + species));
  }
  JobRecords recoils;  // an ion with the records of its recoils, an ion without
  recoils.PerIon = {4, 1};
  recoils.Records = {FinalState(1, IMPLANTED_ION, 55.0), FinalState(3, INTERSTITIAL, 20.0),
                     FinalState(3, VACANCY, 21.0), FinalState(0, INTERSTITIAL, 22.0),
                     FinalState(1, OUTSIDE_ION, 900.0)};
  const struct {
    const char* what;
    const JobRecords& job;
  } cases[] = {{"no ion", empty}, {"boron", boron}, {"BF2", bf2}, {"recoils", recoils}};
  JobCounters counters{};
  // Counters 1, 4, 7, ...: each slot differs, so a swapped slot fails.
  for (int k = 0; k < JobCounterCount; ++k) counters[k] = 3.0 * k + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    ASSERT_TRUE(PackIons(c.job, counters));
    const int bytes = Deliver();
    // For example the recoils job is IonsWireBytes(2, 5): two ions, five records.
    EXPECT_EQ(bytes, IonsWireBytes(static_cast<long>(c.job.PerIon.size()),
                                   static_cast<long>(c.job.Records.size())));
    JobRecords received;
    // A stale entry that UnpackIons must replace; the empty case fails if the 99 survives.
    received.PerIon = {99};
    JobCounters receivedCounters{};
    ASSERT_TRUE(UnpackIons(bytes, received, receivedCounters));
    EXPECT_EQ(received.PerIon, c.job.PerIon);
    ASSERT_EQ(received.Records.size(), c.job.Records.size());
    for (std::size_t i = 0; i < c.job.Records.size(); ++i)
      ExpectSame(c.job.Records[i], received.Records[i]);
    EXPECT_EQ(receivedCounters, counters);
  }
}

TEST_F(MessagesTest, JobsThatNoSlaveSendsAreRefusedAndLeftEmpty) {
  // Packs ions whose record counts are given, the records themselves (a projectile of
  // the given species each), and the counters; the length is that of the records sent.
  const auto send = [&](std::vector<int> perIon, int records, int species) {
    EXPECT_GE(pvm_initsend(PvmDataDefault), 0);
    int ions = static_cast<int>(perIon.size());
    EXPECT_GE(pvm_pkint(&ions, 1, 1), 0);
    // Per-ion counts are packed only when there are ions.
    if (ions > 0) {
      EXPECT_GE(pvm_pkint(perIon.data(), ions, 1), 0);
    }
    for (int i = 0; i < records; ++i)
      EXPECT_TRUE(PackParticle(FinalState(species, IMPLANTED_ION, 1.0)));
    EXPECT_TRUE(PackJobCounters(JobCounters{}));
    return Deliver();
  };
  // For example {2, 2} counts four records but three are packed, {1, 1} with three packs one more
  // than counted, and species 0 has no slot.
  const struct {
    const char* what;
    std::vector<int> perIon;
    int records, species;
  } cases[] = {
      {"more ions than a job has", std::vector<int>(MaxJobIons + 1, 0), 0, 1},
      {"a negative record count", {2, -1}, 1, 1},
      {"more records than counted", {1, 1}, 3, 1},
      {"fewer records than counted", {2, 2}, 3, 1},
      {"a projectile without a species slot", {1}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int bytes = send(c.perIon, c.records, c.species);
    JobRecords received;
    JobCounters counters{};
    // A refused job must leave no partial result: both vectors stay empty.
    EXPECT_FALSE(UnpackIons(bytes, received, counters));
    EXPECT_TRUE(received.PerIon.empty());
    EXPECT_TRUE(received.Records.empty());
  }
}

TEST_F(MessagesTest, JobCountersTravelAndOnlyWholeCountsAreTaken) {
  JobCounters sent{};
  for (int k = 0; k < JobCounterCount; ++k) sent[k] = 1000.0 * k + 17;
  ASSERT_TRUE(PackJobCounters(sent));
  EXPECT_EQ(Deliver(), JobCountersWireBytes);
  JobCounters received{};
  ASSERT_TRUE(UnpackJobCounters(received));
  EXPECT_EQ(received, sent);
  // Only the last counter is spoilt, yet kept must stay equal to sent, so no counter may be
  // written before every one has been checked.
  for (double bad : {-1.0, 0.5, std::nan("")}) {
    SCOPED_TRACE(bad);
    JobCounters wrong{};
    wrong[JobCounterCount - 1] = bad;
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    ASSERT_TRUE(PackJobCounters(wrong));
    Deliver();
    JobCounters kept = sent;
    EXPECT_FALSE(UnpackJobCounters(kept));
    EXPECT_EQ(kept, sent);
  }
}

TEST_F(MessagesTest, HistogramArrivesWithItsGrownRange) {
  const VarHst sent = Grown();
  ASSERT_TRUE(PackHisto(sent));
  EXPECT_EQ(Deliver(), HistoWireBytes);
  VarHst received{};
  ASSERT_TRUE(UnpackHisto(received));
  ExpectSame(sent, received);
}

TEST_F(MessagesTest, SplitZonesOfEverySlotTravelAndNothingElse) {
  static Hist sent[SpeciesSlots];
  static Hist received[SpeciesSlots];
  FillZones(sent, 1.0);
  FillZones(received, -1e6);
  // Dose and RealIons are set only on the receiving side; the checks below require UnpackDepths to
  // leave them and write only zone fields.
  for (Hist& h : received) {
    h.Dose = 7e13;
    h.RealIons = 3.5;
  }
  // MaxJobIons is accepted here, while MaxJobIons + 1 is refused in the last test.
  ASSERT_TRUE(PackDepths(MaxJobIons, sent));
  EXPECT_EQ(Deliver(), DepthsWireBytes);
  int jobIons = 0;
  ASSERT_TRUE(UnpackDepths(jobIons, received));
  EXPECT_EQ(jobIons, MaxJobIons);
  for (int slot = 0; slot < SpeciesSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(received[slot].Zones, sent[slot].Zones);
    for (int i = 0; i < MaxSplitZones; ++i)
      EXPECT_EQ(received[slot].ZoneDepth[i], sent[slot].ZoneDepth[i]);
    EXPECT_EQ(received[slot].MaxSampleDepth, sent[slot].MaxSampleDepth);
    EXPECT_EQ(received[slot].MinSampleDepth, sent[slot].MinSampleDepth);
    EXPECT_EQ(received[slot].Dose, 7e13);
    EXPECT_EQ(received[slot].RealIons, 3.5);
  }
}

// The destination's Energy 99 and the default status LATTICE_ATOM must survive each refusal, so
// UnpackParticle writes nothing unless the record is valid.
TEST_F(MessagesTest, RecordsThatNoSlaveSendsAreRefusedAndLeaveTheDestination) {
  struct Case {
    const char* what;
    void (*spoil)(Particle&);
  } cases[] = {
      {"status 13", [](Particle& p) { p.Status = static_cast<ParticleStatus>(13); }},
      {"status -1", [](Particle& p) { p.Status = static_cast<ParticleStatus>(-1); }},
      {"species 11", [](Particle& p) { p.Site.Species = 11; }},
      {"position NaN", [](Particle& p) { p.Abs.y = std::numeric_limits<double>::quiet_NaN(); }},
      {"weight infinite", [](Particle& p) { p.Weight = std::numeric_limits<double>::infinity(); }},
      {"path NaN", [](Particle& p) { p.Path = std::numeric_limits<double>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    Particle bad = Distinct();
    c.spoil(bad);
    ASSERT_TRUE(PackParticle(bad));
    Deliver();
    Particle destination;
    destination.Energy = 99.0;
    EXPECT_FALSE(UnpackParticle(destination));
    EXPECT_EQ(destination.Energy, 99.0);
    EXPECT_EQ(destination.Status, LATTICE_ATOM);
  }
}

// Four doubles are less than a record; the particle keeps its default Energy of 0.
TEST_F(MessagesTest, TruncatedMessagesAreRefused) {
  const double shortRecord[4] = {1.0, 2.0, 3.0, 4.0};
  ASSERT_GE(pvm_pkdouble(const_cast<double*>(shortRecord), 4, 1), 0);
  Deliver();
  Particle particle;
  EXPECT_FALSE(UnpackParticle(particle));
  EXPECT_EQ(particle.Energy, 0.0);

  // Ten floats are less than a histogram; the histogram must stay as Grown made it.
  ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
  float few[10] = {};
  ASSERT_GE(pvm_pkfloat(few, 10, 1), 0);
  Deliver();
  VarHst histogram = Grown();
  EXPECT_FALSE(UnpackHisto(histogram));
  ExpectSame(histogram, Grown());
}

// Grown meets every rule these cases break: minimum 0, positive width, maximum of 100 widths (250
// = 100 × 2.5); 300 would be 120 widths.
TEST_F(MessagesTest, HistogramsWithoutARangeOfThisProgramAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(VarHst&);
  } cases[] = {
      {"minimum not 0", [](VarHst& h) { h.Min = 1.0f; }},
      {"width 0", [](VarHst& h) { h.mAncho = 0.0f; }},
      {"negative width", [](VarHst& h) { h.mAncho = -2.5f; }},
      {"maximum not 100 widths", [](VarHst& h) { h.Max = 300.0f; }},
      {"infinite maximum", [](VarHst& h) { h.Max = std::numeric_limits<float>::infinity(); }},
      {"NaN bin", [](VarHst& h) { h.Bins[42] = std::numeric_limits<float>::quiet_NaN(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    VarHst bad = Grown();
    c.spoil(bad);
    ASSERT_TRUE(PackHisto(bad));
    Deliver();
    VarHst destination{};
    destination.Max = 5.0f;
    EXPECT_FALSE(UnpackHisto(destination));
    EXPECT_EQ(destination.Max, 5.0f);
  }
}

// Zone counts -1 and MaxSplitZones + 1 and job sizes 0, -1 and MaxJobIons + 1 lie outside what is
// accepted; every case must be refused.
TEST_F(MessagesTest, ZoneCountsBeyondTheZonesAndJobSizesBeyondAJobAreRefusedAndLeaveEveryRecord) {
  const struct {
    int zones, jobIons;
  } cases[] = {{-1, 1}, {MaxSplitZones + 1, 1}, {0, 0}, {0, -1}, {0, MaxJobIons + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zones << " zones, " << c.jobIons << " ions");
    static Hist sent[SpeciesSlots];
    static Hist received[SpeciesSlots];
    // The static arrays keep their contents between cases, so both are refilled each time; this
    // also restores the last slot's Zones that the previous case spoilt.
    FillZones(sent, 1.0);
    FillZones(received, -1e6);
    sent[SpeciesSlots - 1].Zones = c.zones;  // the last slot: the earlier ones must stay too
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    ASSERT_TRUE(PackDepths(c.jobIons, sent));
    Deliver();
    // A sentinel that a refusal must leave unchanged.
    int jobIons = 5;
    EXPECT_FALSE(UnpackDepths(jobIons, received));
    EXPECT_EQ(jobIons, 5);
    for (int slot = 0; slot < SpeciesSlots; ++slot) {
      // Every slot keeps its -1e6 fill, for example slot 2 depth 0 stays -1e6 + 200, so nothing is
      // written even for the slots before the bad one.
      EXPECT_EQ(received[slot].Zones, slot * 2);
      EXPECT_EQ(received[slot].ZoneDepth[0], -1e6 + slot * 100);
    }
  }
}
