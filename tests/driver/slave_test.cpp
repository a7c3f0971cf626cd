// A real slave with this test process as its master, over a private daemon: its job
// messages have the wire sizes of their tags, its first job waits for the replies sent
// after the seeds, it takes well-formed replies and runs the next job, it runs below its
// master's scheduling priority, and it ends with a message, which it also hands to its
// master, when its master sends what no master of this program sends or is another
// build or read another input.
// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "core/checksum.h"
#include "core/format.h"
#include "driver/messages.h"
#include "driver/pvm_support.h"
#include "support/wait.h"

namespace {
struct Message {
  int Tag = 0;
  int Bytes = 0;
};

class SlaveTest : public ::testing::Test {
 public:  // the helpers serve the lambdas of the test tables too
  void SetUp() override {
    ASSERT_TRUE(EnrolledDaemon().Running());
    pvm_setopt(PvmAutoErr, 0);
    WriteFile(EnrolledDaemon().Work + "/slave.in", BoronInSilicon(5));
  }
  void TearDown() override {
    if (slave > 0) pvm_kill(slave);
  }

  void Spawn() {
    char input[] = "slave.in";
    char* arguments[] = {input, nullptr};
    char program[] = "kestrane";
    char where[] = "";
    ASSERT_EQ(pvm_spawn(program, arguments, PvmTaskDefault, where, 1, &slave), 1);
    ASSERT_GE(pvm_notify(PvmTaskExit, TAG_TASK_EXIT, 1, &slave), 0);
  }

  // The next message of the slave, or TAG_TASK_EXIT once it has ended; tag 0 when
  // nothing came (a hang). Messages of the slaves of earlier tests are skipped.
  Message Next() {
    for (;;) {
      timeval wait{static_cast<long>(HangSeconds), 0};
      const int buffer = pvm_trecv(-1, -1, &wait);
      if (buffer <= 0) return {};
      Message m;
      int tid = 0;
      pvm_bufinfo(buffer, &m.Bytes, &m.Tag, &tid);
      if (m.Tag == TAG_SLAVE_NOTE && tid == slave) {
        TakeNote(m.Bytes);
      } else if (m.Tag == TAG_TASK_EXIT) {
        int gone = 0;
        pvm_upkint(&gone, 1, 1);
        if (gone == slave) return m;
      } else if (tid == slave) {
        return m;
      }
    }
  }

  // Adds the note in the active receive buffer to Notes.
  void TakeNote(int bytes) {
    int fatal = 0;
    char text[SlaveNoteLimit + 1] = {};
    if (bytes <= SlaveNoteLimit && pvm_upkint(&fatal, 1, 1) >= 0 && pvm_upkstr(text) >= 0)
      Notes += std::string(fatal ? "fatal " : "warning ") + text;
  }
  // Whether Notes comes to hold the text. A note travels on the slave's own link to
  // this master and the notice of its end through the daemon, so the note may come
  // after the notice.
  bool Noted(const std::string& text) {
    return WaitUntil([&] {
      for (int buffer; (buffer = pvm_nrecv(slave, TAG_SLAVE_NOTE)) > 0;) {
        int bytes = 0, tag = 0, tid = 0;
        pvm_bufinfo(buffer, &bytes, &tag, &tid);
        TakeNote(bytes);
      }
      return Notes.find(text) != std::string::npos;
    });
  }

  void Send(int tag, const std::function<void()>& pack) {
    ASSERT_GE(pvm_initsend(PvmDataDefault), 0);
    pack();
    ASSERT_GE(pvm_send(slave, tag), 0);
  }
  // This master's identity: the build the slave runs and the input it reads.
  static RunIdentity Own() {
    RunIdentity own;
    EXPECT_TRUE(FileChecksum(KESTRANE_BINARY_DIR "/kestrane", own.Build));
    EXPECT_TRUE(FileChecksum(EnrolledDaemon().Work + "/slave.in", own.Input));
    return own;
  }
  void SendSeeds(int seed1, int seed2, int caseIndex, RunIdentity identity = Own()) {
    Send(TAG_SEEDS, [&] {
      int seeds[3] = {seed1, seed2, caseIndex};
      pvm_pkint(seeds, 3, 1);
      PackIdentity(identity);
    });
  }
  // The split zones, and the ions of the next job.
  void SendDepths(int zones, int jobIons = 1) {
    static Hist histograms[SpeciesSlots];
    histograms[1].Zones = zones;
    Send(TAG_DEPTHS, [&] { PackDepths(jobIons, histograms); });
  }
  // A damage profile over [0, 100 x width) A with the given defect density in every bin.
  void SendDamage(float width, float density = 0.0f) {
    VarHst profile{};
    profile.mAncho = width;
    profile.Max = 100 * width;
    for (float& bin : profile.Bins) bin = density;
    Send(TAG_DAMAGE, [&] { PackHisto(profile); });
  }
  // What the master sends after the seeds and after every job.
  void SendReplies(float density = 0.0f, int jobIons = 1) {
    SendDepths(0, jobIons);
    SendDamage(25.0f, density);
  }

  // Receives one job of the given ions, checks its two messages and returns its
  // counters.
  JobCounters ReceiveJob(int jobIons = 1) {
    JobCounters counters{};
    const Message ions = Next();
    EXPECT_EQ(ions.Tag, TAG_IONS);
    if (ions.Tag != TAG_IONS) return counters;
    JobRecords job;
    EXPECT_TRUE(UnpackIons(ions.Bytes, job, counters));
    EXPECT_EQ(job.PerIon.size(), static_cast<std::size_t>(jobIons));
    // Each ion has its projectile's final states (more than one where it was split).
    std::size_t at = 0;
    for (const int count : job.PerIon) {
      EXPECT_GE(count, 1);
      int projectiles = 0;
      for (int i = 0; i < count; ++i)
        projectiles += job.Records[at + i].Status >= BACK_SCATTERED &&
                       job.Records[at + i].Status <= ION_NOT_FOLLOWED;
      EXPECT_GE(projectiles, 1);
      at += static_cast<std::size_t>(count);
    }
    const Message damage = Next();
    EXPECT_EQ(damage.Tag, TAG_DAMAGE_DELTA);
    EXPECT_EQ(damage.Bytes, 2 * HistoWireBytes);
    return counters;
  }

  // Whether the slave's lines in the daemon's log come to hold the text (the daemon
  // relays them, maybe after the slave's end has been reported).
  bool Logged(const std::string& text) const {
    const std::string prefix = Format("[t%x] ", slave);
    return WaitUntil([&] {
      for (const std::string& line : Lines(EnrolledDaemon().TaskLog()))
        if (line.find(prefix) != std::string::npos && line.find(text) != std::string::npos)
          return true;
      return false;
    });
  }

  // The process id of the slave on this host, 0 when PVM does not know the task.
  int SlavePid() const {
    int count = 0;
    pvmtaskinfo* tasks = nullptr;
    if (pvm_tasks(0, &count, &tasks) < 0) return 0;
    for (int i = 0; i < count; ++i)
      if (tasks[i].ti_tid == slave) return tasks[i].ti_pid;
    return 0;
  }

  int slave = 0;
  std::string Notes;  // the notes the slave handed to this master
};
}  // namespace

TEST_F(SlaveTest, RunsJobAfterJobOnWellFormedReplies) {
  Spawn();
  SendSeeds(100, 200, 0);
  SendReplies();
  ReceiveJob();
  SendDepths(3);
  SendDamage(2.5f);
  ReceiveJob();
}

TEST_F(SlaveTest, FollowsTheIonsOfEachJobThatTheMasterAsks) {
  Spawn();
  SendSeeds(100, 200, 0);
  SendReplies(0.0f, 7);
  const JobCounters seven = ReceiveJob(7);
  EXPECT_GT(seven[PartnerCount], 0.0);
  SendReplies(0.0f, 40);
  ReceiveJob(40);
  SendReplies(0.0f, 1);
  ReceiveJob(1);
}

TEST_F(SlaveTest, FirstJobStartsFromTheDamageSentAfterTheSeeds) {
  // The same first job (same seeds) on an undamaged and on an amorphized crystal: only
  // the damage sent after the seeds can make the crystal re-orient in the first job.
  double rotations[2] = {-1, -1};
  for (int amorphized : {0, 1}) {
    SCOPED_TRACE(amorphized);
    Spawn();
    SendSeeds(100, 200, 0);
    SendReplies(amorphized ? 1.0f : 0.0f);  // 1 defect per A^3, far above amorphization
    rotations[amorphized] = ReceiveJob()[RotationCount];
    pvm_kill(slave);
    slave = 0;
  }
  EXPECT_EQ(rotations[0], 0.0);
  EXPECT_GT(rotations[1], 0.0);
}

TEST_F(SlaveTest, RunsTenStepsBelowThePriorityOfItsMaster) {
  Spawn();
  SendSeeds(100, 200, 0);
  SendReplies();
  ReceiveJob();  // set up, and waiting for the replies
  const int pid = SlavePid();
  ASSERT_GT(pid, 0);
  errno = 0;
  const int master = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  EXPECT_EQ(getpriority(PRIO_PROCESS, pid), std::min(master + 10, 19));
}

TEST_F(SlaveTest, EndsOnAMessageThatNoMasterSends) {
  const struct {
    const char* what;
    bool afterJob;
    std::function<void(SlaveTest&)> send;
    const char* message;
  } cases[] = {
      {"seed at its limit", false, [](SlaveTest& t) { t.SendSeeds(30000, 5, 0); },
       "# Error: slave, the seeds message is not one the master sends"},
      {"negative seed", false, [](SlaveTest& t) { t.SendSeeds(5, -1, 0); },
       "# Error: slave, the seeds message is not one the master sends"},
      {"case index beyond the cases", false, [](SlaveTest& t) { t.SendSeeds(5, 6, 1); },
       "# Error: slave, the seeds message is not one the master sends"},
      {"seeds without the case index", false,
       [](SlaveTest& t) {
         t.Send(TAG_SEEDS, [] {
           int seeds[2] = {5, 6};
           pvm_pkint(seeds, 2, 1);
         });
       },
       "# Error: slave, a message of tag 4 has 8 bytes instead of 28"},
      {"seeds without the run's identity", false,
       [](SlaveTest& t) {
         t.Send(TAG_SEEDS, [] {
           int seeds[3] = {5, 6, 0};
           pvm_pkint(seeds, 3, 1);
         });
       },
       "# Error: slave, a message of tag 4 has 12 bytes instead of 28"},
      {"a master of another build", false,
       [](SlaveTest& t) {
         RunIdentity other = Own();
         other.Build += 1;
         t.SendSeeds(5, 6, 0, other);
       },
       "# Error: slave, its executable (checksum "},
      {"a master that read another input", false,
       [](SlaveTest& t) {
         RunIdentity other = Own();
         other.Input = 0x1234;
         t.SendSeeds(5, 6, 0, other);
       },
       ") is not the one the master read (checksum 0000000000001234): the file has changed "
       "since the run began; the slave ends"},
      {"zone count beyond the zones", true, [](SlaveTest& t) { t.SendDepths(MaxSplitZones + 1); },
       "# Error: slave, the split-zone message is not one the master sends"},
      {"a job of no ion", true, [](SlaveTest& t) { t.SendDepths(0, 0); },
       "# Error: slave, the split-zone message is not one the master sends"},
      {"a job of more ions than any", true, [](SlaveTest& t) { t.SendDepths(0, MaxJobIons + 1); },
       "# Error: slave, the split-zone message is not one the master sends"},
      {"damage profile of width 0", true,
       [](SlaveTest& t) {
         t.SendDepths(0);
         t.SendDamage(0.0f);
       },
       "# Error: slave, the damage message is not one the master sends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Spawn();
    if (c.afterJob) {
      SendSeeds(100, 200, 0);
      SendReplies();
      ReceiveJob();
    }
    Notes.clear();
    c.send(*this);
    EXPECT_EQ(Next().Tag, TAG_TASK_EXIT);
    EXPECT_TRUE(Logged(c.message)) << EnrolledDaemon().TaskLog();
    // The master got the message too, as the slave's last word.
    EXPECT_TRUE(Noted(c.message)) << Notes;
    EXPECT_EQ(Notes.rfind("fatal "), 0u) << Notes;
    slave = 0;
  }
}
