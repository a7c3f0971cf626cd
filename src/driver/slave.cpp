// The slave: takes its seeds and the master's replies, and runs jobs for its master
// until it is killed or the master ends.
#include "driver/roles.h"

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "config/case.h"
#include "config/input.h"
#include "core/fatal.h"
#include "core/notice.h"
#include "driver/agreement.h"
#include "driver/messages.h"
#include "driver/preparation.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/job_counters.h"

namespace {
// How far a slave lowers its scheduling priority (its nice value) below the master's.
constexpr int SlavePriorityDrop = 10;

int Parent = 0;

void EndWithoutMaster(const char* when) {
  std::cerr << "# Error: slave, the master has ended " << when << "; the slave ends too\n";
  pvm_exit();
  std::exit(ExitStatus::NoSlaveStarted);
}

void SlaveFatal(const std::string& what) {
  Fatal(ExitStatus::NoSlaveStarted, "# Error: slave, " + what + "\n");
}

// Hands a notice to the master, for its terminal (core/notice.h).
void RelayToMaster(NoticeKind kind, const std::string& text) {
  // A fatal note carries the slave's exit status.
  int fatal = kind == NoticeKind::Fatal ? FatalStatus() : 0;
  const std::string shown = text.substr(0, SlaveNoteLimit);
  if (pvm_initsend(PvmDataDefault) < 0 || pvm_pkint(&fatal, 1, 1) < 0 ||
      pvm_pkstr(const_cast<char*>(shown.c_str())) < 0)
    return;
  pvm_send(Parent, TAG_SLAVE_NOTE);
}

// Receives the next message of the tag from the master; ends the slave when the master
// has gone or the message has not the length of the tag's messages.
void ReceiveFromMaster(int tag, int length, const char* what) {
  for (;;) {
    const int buffer = pvm_recv(-1, -1);
    if (buffer < 0) EndWithoutMaster(what);
    int bytes = 0, received = 0, tid = 0;
    if (pvm_bufinfo(buffer, &bytes, &received, &tid) < 0) EndWithoutMaster(what);
    if (received == TAG_TASK_EXIT && FromDaemon(buffer)) EndWithoutMaster(what);
    if (tid == Parent && received == tag) {
      if (bytes != length)
        SlaveFatal("a message of tag " + std::to_string(tag) + " has " + std::to_string(bytes) +
                   " bytes instead of " + std::to_string(length));
      return;
    }
    pvm_freebuf(buffer);
  }
}

// The master's split zones and damage profile, which replace the slave's own; returns
// the ions of the next job.
int ReceiveReplies() {
  ReceiveFromMaster(TAG_DEPTHS, DepthsWireBytes, "before sending the split zones");
  int jobIons = 0;
  if (!UnpackDepths(jobIons, SpeciesHistograms))
    SlaveFatal("the split-zone message is not one the master sends");
  ReceiveFromMaster(TAG_DAMAGE, HistoWireBytes, "before sending the damage profile");
  if (!UnpackHisto(Damage.Profile)) SlaveFatal("the damage message is not one the master sends");
  return jobIons;
}

// Follows the job's ions one after the other, each on the damage of those before it,
// and keeps their final states.
void RunJob(Simulator& sim, int ions, JobRecords& job) {
  job.Clear();
  Damage.StartJob();
  for (int ion = 0; ion < ions; ++ion) {
    SimulateIon(sim);
    job.PerIon.push_back(sim.ResultList.Count);
    for (auto* node = sim.ResultList.Begin; node; node = node->Next)
      job.Records.push_back(node->Data);
    Damage.EndSlaveIon();
  }
}
}  // namespace

void RunSlave(Simulator& sim, int parent, int argc, char* argv[]) {
  Parent = parent;
  SetFatalCleanup([] { pvm_exit(); });
  SetNoticeRelay(RelayToMaster);
  if (pvm_notify(PvmTaskExit, TAG_TASK_EXIT, 1, &Parent) < 0) SlaveFatal("pvm_notify failed");
  // The job results and the replies travel over a link of their own between the slave
  // and the master, which the master then uses too, rather than through the daemons:
  // that halves the round trip of a job. Where no link can be made PVM keeps routing
  // through the daemons.
  pvm_setopt(PvmRoute, PvmRouteDirect);
  // A slave gives way to the processes of the user's own priority, its master first:
  // every slave waits for the master's replies after each job, and with a core for
  // every slave a waking master otherwise queues behind one of them. Lowering one's
  // own priority is always allowed, and a failure leaves the priority as it was.
  [[maybe_unused]] const int niceness = nice(SlavePriorityDrop);
  sim.Parameters.SetDefaults();
  const RunIdentity own = ReadRunInput(sim, argc, argv, Echo::Later, InputWarnings::Silent);
  InitModels(sim, argc, argv, 1, 0);
  std::cout.flush();

  ReceiveFromMaster(TAG_SEEDS, SeedsWireBytes, "before sending the seeds");
  int seeds[2] = {0, 0};
  int caseIndex = -1;
  RunIdentity master;
  if (pvm_upkint(seeds, 2, 1) < 0 || pvm_upkint(&caseIndex, 1, 1) < 0 || !UnpackIdentity(master) ||
      seeds[0] < 0 || seeds[0] >= SeedLimit || seeds[1] < 0 || seeds[1] >= SeedLimit)
    SlaveFatal("the seeds message is not one the master sends");
  // A slave runs only the master's build on the master's input.
  if (const std::string why = IdentityMismatch(master, own, argv[1]); !why.empty())
    SlaveFatal(why + "; the slave ends");
  if (caseIndex < 0 || caseIndex >= SimulationCases.Count)
    SlaveFatal("the seeds message is not one the master sends");
  if (!WriteParameterEcho())
    Notice("Error: Input::WriteParameters, Can't open " + OutputDir + "/Parameters.out\n");
  sim.Rng.Init(seeds[0], seeds[1]);
  StartSimulation(sim, SimulationCases.Goto(caseIndex + 1)->Data, caseIndex);
  // The first job, too, starts from the master's zones and damage.
  int jobIons = ReceiveReplies();
  JobRecords job;
  for (;;) {
    const JobCounters before = ReadJobCounters(sim);
    RunJob(sim, jobIons, job);
    const JobCounters increments = JobIncrements(ReadJobCounters(sim), before);
    const bool sent = pvm_initsend(PvmDataDefault) >= 0 && PackIons(job, increments) &&
                      pvm_send(Parent, TAG_IONS) >= 0 && pvm_initsend(PvmDataDefault) >= 0 &&
                      PackHisto(Damage.JobSurvival) && PackHisto(Damage.JobNewDamage) &&
                      pvm_send(Parent, TAG_DAMAGE_DELTA) >= 0;
    if (!sent) EndWithoutMaster("while the job results were sent");
    jobIons = ReceiveReplies();
  }
}
