// The master: starts the slaves of each case from "load", hands out their seeds,
// merges their jobs, and writes the case when it ends or is cut short.
#include "driver/roles.h"

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "config/case.h"
#include "config/input.h"
#include "config/input_warnings.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/terminal.h"
#include "core/unwritten.h"
#include "driver/agreement.h"
#include "driver/load_file.h"
#include "driver/memory_reserve.h"
#include "driver/messages.h"
#include "driver/preparation.h"
#include "driver/run_lock.h"
#include "results/collect.h"
#include "results/final_state.h"
#include "results/mainloop.h"
#include "results/plots.h"
#include "results/run_warnings.h"
#include "transport/damage.h"
#include "transport/hist.h"
#include "transport/job_counters.h"

namespace {
constexpr int MaxSlaves = 99;
// A run cut short by a signal ends with this plus the signal's number, as a shell
// reports a command that the signal ended.
constexpr int SignalExitBase = 128;
// How long the master waits for a message before it looks at the stop flag, the
// slaves' silence and the terminal again.
constexpr timeval WaitSlice{0, 250000};
// How often at most the ion lines are flushed to the terminal while jobs keep coming.
constexpr std::chrono::milliseconds FlushInterval(250);
// The variable that sets after how many seconds of silence of every slave the master
// says so, and its default.
constexpr const char* SilenceVariable = "KESTRANE_SLAVE_SILENCE";
constexpr double DefaultSilenceSeconds = 600.0;
// The variable that forces the ions of a job (1 to MaxJobIons) instead of the master's
// choice from the case.
constexpr const char* JobIonsVariable = "KESTRANE_JOB_IONS";

// The slaves of the current case; a fatal exit of the master kills them first.
std::vector<int> Slaves;
// Every slave started in the run, whose notes the master prints even after it ended.
std::vector<int> StartedSlaves;
// The exit status of the first slave of the case that ended on a fatal error, which the
// master ends with when no slave of the case is left; 0 while none has.
int SlaveFatalStatus = 0;
// The master's own identity, which it sends with the seeds.
RunIdentity MasterIdentity;

// A stopped slave (SIGSTOP, a debugger) would keep PVM's SIGTERM pending until it runs
// again and outlive the master and its daemon: it is woken up to take it.
void KillSlaves() {
  for (int tid : Slaves) {
    pvm_kill(tid);
    pvm_sendsig(tid, SIGCONT);
  }
  Slaves.clear();
}

void KillSlavesAndLeave() {
  KillSlaves();
  pvm_exit();
}

bool IsSlave(int tid) { return std::find(Slaves.begin(), Slaves.end(), tid) != Slaves.end(); }

// The ions of the case: those of each slave's job in progress, and their sum; the rest
// of the case's ions not yet merged are the pool that the next jobs come from.
std::map<int, unsigned> InFlight;
unsigned InFlightIons = 0;
// Slaves waiting for a job while the pool is empty (every ion left is in flight).
std::vector<int> Idle;

// A dropped slave's job in progress goes back to the pool.
void EndJobOf(int tid) {
  const auto job = InFlight.find(tid);
  if (job == InFlight.end()) return;
  InFlightIons -= job->second;
  InFlight.erase(job);
}

void DropSlave(int tid) {
  Slaves.erase(std::remove(Slaves.begin(), Slaves.end(), tid), Slaves.end());
  Idle.erase(std::remove(Idle.begin(), Idle.end(), tid), Idle.end());
  EndJobOf(tid);
}

// Where the PVM daemon of this host writes the output of its tasks, the slaves' messages
// among them: the log in PVM's directory for temporary files, named after the user.
std::string TaskLog() { return Format("%s/pvml.%d", pvmgettmp(), static_cast<int>(getuid())); }

// The name of the host where the task runs, as the virtual machine knows it.
std::string HostOf(int tid) {
  int count = 0, formats = 0;
  pvmhostinfo* hosts = nullptr;
  const int daemon = pvm_tidtohost(tid);
  if (pvm_config(&count, &formats, &hosts) >= 0)
    for (int i = 0; i < count; ++i)
      if (hosts[i].hi_tid == daemon) return hosts[i].hi_name;
  return "an unknown host";
}

// Prints a slave's note on the master's error stream, each line after the slave's task
// id and host; a slave that ends with its note is no longer counted. False when the
// message is not a note this program sends.
bool PrintNote(int buffer, int tid) {
  int bytes = 0, tag = 0, sender = 0;
  int fatal = 0;
  if (pvm_bufinfo(buffer, &bytes, &tag, &sender) < 0 || bytes > SlaveNoteLimit + 64 ||
      pvm_upkint(&fatal, 1, 1) < 0)
    return false;
  std::string text(static_cast<std::size_t>(bytes) + 1, '\0');
  if (pvm_upkstr(text.data()) < 0) return false;
  text.resize(std::strlen(text.c_str()));
  std::ostringstream lines;
  lines << std::hex << "[t" << tid << std::dec << " " << HostOf(tid) << "] ";
  const std::string prefix = lines.str();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) std::cerr << prefix << line << "\n";
  std::cerr.flush();
  if (EndsTheRun(fatal))
    Fatal(fatal, "# Error: master, a slave has ended with status " + std::to_string(fatal) +
                     " (see its message above), as every slave would; the run stops\n");
  // A failed assertion (1) names no status of its own.
  if (fatal > 1 && SlaveFatalStatus == 0 && IsSlave(tid)) SlaveFatalStatus = fatal;
  if (fatal) DropSlave(tid);
  return true;
}

bool WasSlave(int tid) {
  return std::find(StartedSlaves.begin(), StartedSlaves.end(), tid) != StartedSlaves.end();
}

// Takes the notes of a slave that have come; a slave's notes travel ahead of the notice
// of its end, but over another route (its link to the master), so the first may need a
// moment more.
void TakeNotesOf(int tid) {
  // A receive frees the active receive buffer, which is the caller's notice: set it
  // aside meanwhile, so that the caller frees it itself and no other buffer.
  const int notice = pvm_setrbuf(0);
  timeval wait{0, 100000};
  for (int buffer; (buffer = pvm_trecv(tid, TAG_SLAVE_NOTE, &wait)) > 0;) {
    PrintNote(buffer, tid);
    pvm_freebuf(buffer);
    wait = timeval{0, 0};
  }
  pvm_setrbuf(notice);
}

// A task-exit notice; slaves of earlier cases and refused ones are gone already. A slave
// never ends by itself but on an error.
void SlaveEnded(int tid) {
  if (!IsSlave(tid)) return;
  TakeNotesOf(tid);
  if (!IsSlave(tid)) return;  // its note said why it ended
  std::cerr << "# Warning: master, slave t" << std::hex << tid << std::dec
            << " has ended on an error (its messages are in " << TaskLog()
            << "); the ions of its job in progress go to the other slaves\n";
  DropSlave(tid);
}

const char* SpawnFailure(int code) {
  switch (code) {
    case PvmOutOfRes:
      return "\n\tOut of resources";
    case PvmSysErr:
      return "\n\tpvmd not responding";
    case PvmNoMem:
      return "\n\tNot enough memory on host";
    case PvmNoFile:
      return "\n\tSpecified executable cannot be found:";
    case PvmNoHost:
      return "\n\tUnknown host";
    case PvmBadParam:
      return "\n\tInvalid argument";
    default:
      return nullptr;
  }
}

// Reads "load" and starts the slaves of the case (1-based number); ends the process with
// 255, saying why, when none started.
void StartSlaves(char* argv[], int caseNumber) {
  LoadFile load;
  int requested = 0;
  int slots[MaxSlaves];
  int used = 0;
  for (LoadEntry entry; load.Next(entry);) {
    const int count = entry.Count;
    std::cout << "# Starting " << count << " processes in " << entry.Host << std::flush;
    // Once the running total reaches 100 every later entry is skipped the same way.
    if (count >= 100 - requested) {
      requested = 100;
      std::cout << std::endl;  // the line gets no verdict, and the warning a line of its own
      std::cerr << "# Warning: " << LoadFile::Where(entry.Line) << "host " << entry.Host
                << " is not started: the process counts of \"load\" add up to 100 or more, and "
                   "a case has at most 99 slaves\n";
      continue;
    }
    requested += count;
    const int started =
        pvm_spawn(argv[0], argv + 1, PvmTaskHost, entry.Host.data(), count, slots + used);
    if (started > 0) {
      std::cout << Terminal::Correct << std::endl;
      for (int i = used; i < used + count; ++i)
        if (slots[i] > 0) {
          Slaves.push_back(slots[i]);
          StartedSlaves.push_back(slots[i]);
        }
    } else {
      const int reason = started == 0 ? slots[used] : started;
      const char* text = SpawnFailure(reason);
      if (!text)
        std::cerr << "\n\tError " << reason;
      else if (reason == PvmNoFile)
        std::cerr << text << "\n" << argv[0];
      else if (reason == PvmNoHost)
        std::cerr << text << ": " << entry.Host << " is not in the virtual machine";
      else
        std::cerr << text;
      std::cerr.flush();
      std::cout << Terminal::Error << std::endl;
    }
    used += count;
  }
  std::cout << "# Total slaves started : " << Slaves.size() << "\n";
  if (Slaves.empty())
    Fatal(ExitStatus::NoSlaveStarted, load.NoSlaveReasons() + "# Error: master, no slave of case " +
                                          std::to_string(caseNumber) +
                                          " could be started from \"load\"; the run stops\n");
}

// A PVM call of the master that failed: the case ends with the jobs merged so far.
struct PvmFailure {
  std::string What;
};
// Memory ran out in the merge: the case ends as an interrupt ends it.
struct NoMemoryLeft {};

void CheckPvm(int result, const char* what) {
  if (result >= 0) return;
  if (result == PvmNoMem || (result == PvmSysErr && MemoryRanOut(errno))) throw NoMemoryLeft{};
  std::string text = std::string(what) + " failed (PVM error " + std::to_string(result) + ")";
  if (result == PvmSysErr) text += ", the PVM daemon does not answer";
  throw PvmFailure{text};
}

// The replies to a merged job, and to a slave's seeds: the master's current split zones
// and accumulated damage, which a slave takes before each of its jobs.
[[gnu::noinline]] void Reply(int tid, unsigned jobIons) {
  CheckPvm(pvm_initsend(PvmDataDefault), "pvm_initsend");
  if (!PackDepths(static_cast<int>(jobIons), SpeciesHistograms))
    CheckPvm(-1, "packing the split zones");
  CheckPvm(pvm_send(tid, TAG_DEPTHS), "pvm_send of the split zones");
  CheckPvm(pvm_initsend(PvmDataDefault), "pvm_initsend");
  if (!PackHisto(Damage.Profile)) CheckPvm(-1, "packing the damage profile");
  CheckPvm(pvm_send(tid, TAG_DAMAGE), "pvm_send of the damage profile");
}

// The ions of each job: from the case, k = NumberOfImplants / (100 x slaves) rounded
// down, between 1 and MaxJobIons, so that a slave's profile lags the dose by at most
// about 1 %; or as the variable forces.
unsigned JobIons = 1;

unsigned ChooseJobIons(unsigned forced, unsigned implants, std::size_t slaves) {
  if (forced > 0) return forced;
  const unsigned k = static_cast<unsigned>(implants / (100 * std::max<std::size_t>(slaves, 1)));
  return std::clamp(k, 1u, static_cast<unsigned>(MaxJobIons));
}

// The forced ions of a job; 0 when the variable is not set.
unsigned ForcedJobIons() {
  const char* text = std::getenv(JobIonsVariable);
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  const long ions = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || ions < 1 || ions > MaxJobIons)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          std::string("# Error: master, ") + JobIonsVariable + " is \"" + text +
              "\"; it must be a whole number of ions from 1 to " + std::to_string(MaxJobIons) +
              "\n");
  return static_cast<unsigned>(ions);
}

// Gives the slave its next job, of at most JobIons ions and never more than the case
// still needs; with none left to give it waits among the idle slaves.
void GiveJob(Simulator& sim, int tid) {
  const unsigned merged = sim.ImplantsDone - 1;
  const unsigned implants = static_cast<unsigned>(sim.Parameters.NumberOfImplants);
  const unsigned pool = implants - std::min(implants, merged + InFlightIons);
  const unsigned ions = std::min(JobIons, pool);
  if (ions == 0) {
    Idle.push_back(tid);
    return;
  }
  InFlight[tid] = ions;
  InFlightIons += ions;
  Reply(tid, ions);
}

// Ions back in the pool (a slave ended with its job) go to the idle slaves.
void GiveIdleSlavesJobs(Simulator& sim) {
  while (!Idle.empty() && InFlightIons + (sim.ImplantsDone - 1) <
                              static_cast<unsigned>(sim.Parameters.NumberOfImplants)) {
    const int tid = Idle.front();
    Idle.erase(Idle.begin());
    GiveJob(sim, tid);
  }
}

// Each slave's seeds, and right after them the replies that its first job starts from:
// the damage of the cases before (or of a previous damage file), not an empty crystal.
void SendSeeds(Simulator& sim, int caseIndex) {
  for (int tid : Slaves) {
    int seeds[2];
    seeds[0] = static_cast<int>(sim.Rng.Draw() * SeedLimit);
    seeds[1] = static_cast<int>(sim.Rng.Draw() * SeedLimit);
    CheckPvm(pvm_initsend(PvmDataDefault), "pvm_initsend");
    CheckPvm(pvm_pkint(seeds, 2, 1), "pvm_pkint");
    CheckPvm(pvm_pkint(&caseIndex, 1, 1), "pvm_pkint");
    if (!PackIdentity(MasterIdentity)) CheckPvm(-1, "packing the run's identity");
    CheckPvm(pvm_send(tid, TAG_SEEDS), "pvm_send of the seeds");
    GiveJob(sim, tid);
  }
}

// The task whose end, or the daemon of the host whose deletion, the notice in the
// buffer reports; 0 when it cannot be read or does not come from a daemon.
int NoticeTid(int buffer) {
  int tid = 0;
  if (!FromDaemon(buffer) || pvm_upkint(&tid, 1, 1) < 0) return 0;
  return tid;
}

// The daemons of the hosts where the case's slaves run, with the hosts' names.
std::map<int, std::string> SlaveHosts;

// Asks the daemon for a notice when a host of the case's slaves leaves the virtual
// machine (its daemon ended or cannot be reached): its slaves are gone with it.
void WatchSlaveHosts() {
  SlaveHosts.clear();
  int count = 0, formats = 0;
  pvmhostinfo* hosts = nullptr;
  CheckPvm(pvm_config(&count, &formats, &hosts), "pvm_config");
  std::vector<int> daemons;
  for (int tid : Slaves) {
    const int daemon = pvm_tidtohost(tid);
    if (SlaveHosts.count(daemon)) continue;
    std::string& name = SlaveHosts[daemon];
    for (int i = 0; i < count; ++i)
      if (hosts[i].hi_tid == daemon) name = hosts[i].hi_name;
    daemons.push_back(daemon);
  }
  CheckPvm(
      pvm_notify(PvmHostDelete, TAG_HOST_DELETE, static_cast<int>(daemons.size()), daemons.data()),
      "pvm_notify");
}

// A host-deletion notice, reported once (every case that watched the host gets one);
// the slaves on the host whose own task-exit notices have not come yet are dropped.
void HostLeft(int daemon) {
  const auto host = SlaveHosts.find(daemon);
  if (host == SlaveHosts.end()) return;
  std::vector<int> gone;
  for (int tid : Slaves)
    if (pvm_tidtohost(tid) == daemon) gone.push_back(tid);
  std::cerr << "# Warning: master, host " << host->second
            << " has left the virtual machine (its PVM daemon has ended or cannot be reached)";
  if (!gone.empty()) {
    std::cerr << "; its slaves" << std::hex;
    for (int tid : gone) std::cerr << " t" << tid;
    std::cerr << std::dec << " and their jobs in progress are dropped";
  }
  std::cerr << "\n";
  for (int tid : gone) DropSlave(tid);
  SlaveHosts.erase(host);
}

// Takes a notice of the daemons (a slave has ended, a host has left); false when the
// message is none.
bool TakeNotice(int buffer, int tag) {
  if (tag == TAG_TASK_EXIT)
    SlaveEnded(NoticeTid(buffer));
  else if (tag == TAG_HOST_DELETE)
    HostLeft(NoticeTid(buffer));
  else
    return false;
  return true;
}

// The steps of a job on the master (receive, unpack, merge, reply, terminal) are kept
// out of line, so that a profile of the master (bench/master_bench.sh) tells them apart.

// The job being merged: its final states ion by ion, and its counter increments.
JobRecords Job;

// Puts one ion's records into the result list that the merge reads; false when memory
// runs out.
[[gnu::noinline]] bool TakeIon(Simulator& sim, const Particle* records, int count) {
  sim.ResultList.DeleteAll();
  for (int i = 0; i < count; ++i)
    if (!sim.ResultList.TryAdd(records[i])) {
      sim.ResultList.DeleteAll();
      return false;
    }
  return true;
}

void Refuse(int tid, const char* what) {
  std::cerr << "# Error: master, a " << what << " message of slave t" << std::hex << tid << std::dec
            << " is not one this program sends; the slave is stopped\n";
  pvm_kill(tid);
  DropSlave(tid);
}

// Waits for the job's damage message from its sender; false when the sender ended, its
// message is refused (its job is then dropped) or a stop was requested.
[[gnu::noinline]] bool ReceiveDamage(int sender) {
  for (;;) {
    timeval wait = WaitSlice;
    errno = 0;  // a buffer that PVM cannot allocate leaves ENOMEM (CheckPvm)
    const int buffer = pvm_trecv(sender, TAG_DAMAGE_DELTA, &wait);
    CheckPvm(buffer, "pvm_trecv");
    if (buffer > 0) {
      int bytes = 0, tag = 0, tid = 0;
      CheckPvm(pvm_bufinfo(buffer, &bytes, &tag, &tid), "pvm_bufinfo");
      VarHst survival, newDamage;
      if (bytes == 2 * HistoWireBytes && UnpackHisto(survival) && UnpackHisto(newDamage) &&
          survival.Max == newDamage.Max && survival.mAncho == newDamage.mAncho) {
        Damage.Survival = survival;
        Damage.NewDamage = newDamage;
        return true;
      }
      Refuse(sender, "damage");
      return false;
    }
    for (const int tag : {TAG_TASK_EXIT, TAG_HOST_DELETE})
      for (int notice; (notice = pvm_nrecv(-1, tag)) > 0;) TakeNotice(notice, tag);
    if (!IsSlave(sender) || StopRequested) return false;
  }
}

using Clock = std::chrono::steady_clock;

// The ion lines go to the terminal in batches: at most every FlushInterval while jobs
// keep coming, and whenever the master waits.
class TerminalFlush {
 public:
  [[gnu::noinline]] void Now() {
    std::cout.flush();
    Last = Clock::now();
  }
  void IfDue() {
    if (Clock::now() - Last >= FlushInterval) Now();
  }

 private:
  Clock::time_point Last = Clock::now();
};

double SilenceSeconds() {
  const char* text = std::getenv(SilenceVariable);
  if (!text) return DefaultSilenceSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds > 0.0) || seconds > 1e9)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          std::string("# Error: master, ") + SilenceVariable + " is \"" + text +
              "\"; it must be a number of seconds above 0\n");
  return seconds;
}

// Says once, when every slave of the case has sent nothing for the set time, which
// slaves they are; a message from any of them starts the count again.
class SilenceWatch {
 public:
  explicit SilenceWatch(double seconds)
      : Limit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
        Seconds(seconds) {}
  void Heard() {
    Last = Clock::now();
    Warned = false;
  }
  void Check() {
    if (Warned || Clock::now() - Last < Limit) return;
    Warned = true;
    std::cout.flush();
    std::cerr << "# Warning: master, no slave has sent anything for " << Seconds << " s (slaves"
              << std::hex;
    for (int tid : Slaves) std::cerr << " t" << tid;
    std::cerr << std::dec << "; stopped, hung or very slow?); the master goes on waiting ("
              << SilenceVariable << " sets this time)\n";
  }

 private:
  const Clock::duration Limit;
  const double Seconds;
  Clock::time_point Last = Clock::now();
  bool Warned = false;
};

// The next message of any task; 0 when a stop was requested while none came. The wait
// is cut into slices, between which the stop flag and the slaves' silence are looked at
// and the terminal is brought up to date.
[[gnu::noinline]] int NextMessage(TerminalFlush& terminal, SilenceWatch& silence) {
  for (;;) {
    timeval wait = WaitSlice;
    errno = 0;  // a buffer that PVM cannot allocate leaves ENOMEM (CheckPvm)
    const int buffer = pvm_trecv(-1, -1, &wait);
    CheckPvm(buffer, "pvm_trecv");
    if (buffer > 0) return buffer;
    terminal.Now();
    if (StopRequested) return 0;
    silence.Check();
  }
}

enum class CaseEnd { Complete, Interrupted, NoSlaveLeft, PvmFailed, NoMemory };

void AnnounceStop(bool& announced) {
  if (announced) return;
  std::cout << "Exiting PVM processes: be patient" << std::endl;
  announced = true;
}

// Ends the merge loop on a stop request: the slaves are killed, the case is written.
CaseEnd Interrupted(bool& announced) {
  AnnounceStop(announced);
  KillSlaves();
  return CaseEnd::Interrupted;
}

// The job in progress of the slave, in ions; 0 for a task without one.
unsigned JobInFlight(int tid) {
  const auto job = InFlight.find(tid);
  return job == InFlight.end() ? 0 : job->second;
}

// Merges the job ion by ion, then folds its damage once; false when memory ran out
// (the ions merged before stay merged, the job's damage is not folded).
[[gnu::noinline]] bool MergeJob(Simulator& sim, const JobCounters& counters) {
  const Particle* records = Job.Records.data();
  for (const int count : Job.PerIon) {
    if (!TakeIon(sim, records, count) || CollectIonResults(sim) == 0) return false;
    records += count;
  }
  // The statistics are those of the merged jobs.
  AddJobCounters(sim, counters);
  Damage.EndJob(static_cast<int>(Job.PerIon.size()));
  return true;
}

CaseEnd MergeJobs(Simulator& sim, bool& announced, double silenceSeconds) {
  const unsigned implants = static_cast<unsigned>(sim.Parameters.NumberOfImplants);
  TerminalFlush terminal;
  SilenceWatch silence(silenceSeconds);
  for (;;) {
    int sender = 0;
    JobCounters counters{};
    while (sender == 0) {
      // Ions of a slave that has ended go to the slaves that wait for work.
      GiveIdleSlavesJobs(sim);
      if (Slaves.empty()) return CaseEnd::NoSlaveLeft;
      const int buffer = NextMessage(terminal, silence);
      if (buffer == 0) return Interrupted(announced);
      int bytes = 0, tag = 0, tid = 0;
      CheckPvm(pvm_bufinfo(buffer, &bytes, &tag, &tid), "pvm_bufinfo");
      if (TakeNotice(buffer, tag)) {
      } else if (tag == TAG_SLAVE_NOTE && WasSlave(tid)) {
        PrintNote(buffer, tid);
      } else if (tag == TAG_IONS && IsSlave(tid)) {
        silence.Heard();
        const unsigned ions = JobInFlight(tid);
        if (ions > 0 && UnpackIons(bytes, Job, counters) && Job.PerIon.size() == ions)
          sender = tid;
        else
          Refuse(tid, "particle");
      }
      // Anything else (a killed slave of an earlier case, another task) is discarded.
      pvm_freebuf(buffer);
    }
    if (!ReceiveDamage(sender)) {
      if (StopRequested) return Interrupted(announced);
      continue;
    }
    const bool merged = MergeJob(sim, counters);
    EndJobOf(sender);
    // As an interrupt: the slaves go and the ions merged so far are written.
    if (!merged) return CaseEnd::NoMemory;
    terminal.IfDue();
    if (StopRequested) return Interrupted(announced);
    if (sim.ImplantsDone > implants) return CaseEnd::Complete;
    GiveJob(sim, sender);
  }
}

// The message of a case cut short: why, and what became of the jobs merged.
void ReportCaseCut(const std::string& why, unsigned merged) {
  std::cerr << "# Error: master, " << why << "; ";
  if (merged > 0)
    std::cerr << "the case is written from the " << merged << " jobs merged";
  else
    std::cerr << "no job was merged and the case is not written";
  std::cerr << "; the run stops\n";
}

// The line of the run; one that was cut short says so, and by what. A line that cannot
// be appended is a warning: the run's results are written.
void AppendTotalTime(double startTime, const char* input, const std::string& cutShort) {
  const double elapsed = static_cast<double>(std::time(nullptr)) - startTime;
  std::ostringstream line;
  line << " Elapsed time : " << std::setw(8) << elapsed << " sec.\t\t" << input;
  if (!cutShort.empty()) line << "\tcut short " << cutShort;
  line << "\n";
  errno = 0;
  std::ofstream out("Total_time", std::ios::app);
  if (out) {
    out << line.str();
    out.close();
  }
  if (out) return;
  struct stat status;
  const std::string reason = stat("Total_time", &status) == 0 && S_ISDIR(status.st_mode)
                                 ? "it is a directory"
                                 : std::strerror(errno ? errno : EIO);
  std::cerr << "# Warning: master, the elapsed time is not appended to \"Total_time\": " << reason
            << "\n";
}

// Where a run stopped: " in case 2, after 1500 of 10000 jobs".
std::string CaseProgress(int caseNumber, unsigned merged, int implants) {
  return " in case " + std::to_string(caseNumber) + ", after " + std::to_string(merged) + " of " +
         std::to_string(implants) + " jobs";
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void PrintBanner() {
  using namespace Terminal;
  std::cout << ClearScreen << "\n"
            << Bold << Blue << "[ZUK] " << Reset << Blue << "Kestrane (PVM Parallel version)" << Red
            << " (Version 2003.10.13)" << Bold << " KORVELAN" << Reset << "\n"
            << Reset << "\n";
}
}  // namespace

bool PlotOnlyRequested(int argc, char* argv[]) { return argc > 2 && std::atoi(argv[2]) != 0; }

int RunPlotOnly(Simulator& sim, int argc, char* argv[]) {
  PrintBanner();
  sim.Parameters.SetDefaults();
  ReadRunInput(sim, argc, argv, Echo::Never, InputWarnings::Shown);
  ShowAllFinalStates(sim);
  return 0;
}

int RunMaster(Simulator& sim, int argc, char* argv[], double startTime) {
  // Batch schedulers end a job with SIGTERM, a closed terminal sends SIGHUP: both end
  // the run as an interrupt does. Only the master has them: the slaves end on the
  // SIGTERM of PVM's kill.
  std::signal(SIGTERM, SigintHandler);
  std::signal(SIGHUP, SigintHandler);
  // A message to a slave that has just ended (killed at the end of a case, or dead)
  // must come back as PVM's error, not end the master with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // The ion lines are written in batches (TerminalFlush), also to a terminal.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  PrintBanner();
  sim.Parameters.SetDefaults();
  MasterIdentity = ReadRunInput(sim, argc, argv, Echo::Later, InputWarnings::Shown);
  // The results directory is this run's, and writable, before any slave starts.
  TakeRunLock(OutputDir);
  if (!WriteParameterEcho())
    Fatal(ExitStatus::CannotWrite, "# Error: master, the results directory " + OutputDir +
                                       " cannot be written: " + OutputDir +
                                       "/Parameters.out: " + std::strerror(errno) + "\n");
  WarnBeforeTheRun(sim.Parameters);
  const double silenceSeconds = SilenceSeconds();
  const unsigned forcedJobIons = ForcedJobIons();
  InitModels(sim, argc, argv, 0, 1);
  SetFatalCleanup(KillSlavesAndLeave);
  HoldMemoryReserve();

  bool announced = false;
  int status = 0;
  int caseIndex = 0;
  int written = 0;       // cases whose results are written, which alone are joined
  std::string cutShort;  // what ended the run before its last case, and in which case
  for (auto* node = SimulationCases.Begin; node; node = node->Next) {
    StartSimulation(sim, node->Data, caseIndex);
    Slaves.clear();
    SlaveFatalStatus = 0;
    StartSlaves(argv, caseIndex + 1);
    InFlight.clear();
    InFlightIons = 0;
    Idle.clear();
    JobIons = ChooseJobIons(forcedJobIons, static_cast<unsigned>(sim.Parameters.NumberOfImplants),
                            Slaves.size());
    CaseEnd end;
    std::string failure;
    try {
      CheckPvm(
          pvm_notify(PvmTaskExit, TAG_TASK_EXIT, static_cast<int>(Slaves.size()), Slaves.data()),
          "pvm_notify");
      WatchSlaveHosts();
      SendSeeds(sim, caseIndex);
      end = MergeJobs(sim, announced, silenceSeconds);
    } catch (const PvmFailure& f) {
      end = CaseEnd::PvmFailed;
      failure = f.What;
    } catch (const NoMemoryLeft&) {
      end = CaseEnd::NoMemory;
    } catch (const std::bad_alloc&) {
      end = CaseEnd::NoMemory;
    }
    if (end == CaseEnd::NoMemory) {
      ReleaseMemoryReserve();
      sim.ResultList.DeleteAll();
      Job = JobRecords{};
      KillSlaves();
    }
    const unsigned merged = sim.ImplantsDone - 1;
    caseIndex += 1;
    // Without a merged job there is nothing to write (and no real ion for the grid).
    if (merged > 0) {
      SaveFinalState(sim, caseIndex);
      written = caseIndex;
    }
    KillSlaves();
    if (end == CaseEnd::NoMemory) {
      ReportCaseCut("case " + std::to_string(caseIndex) +
                        ": no memory is left for the results of job " + std::to_string(merged + 1),
                    merged);
      status = ExitStatus::NoMemory;
      cutShort = "as no memory was left" +
                 CaseProgress(caseIndex, merged, sim.Parameters.NumberOfImplants);
      break;
    }
    if (end == CaseEnd::NoSlaveLeft || end == CaseEnd::PvmFailed) {
      ReportCaseCut(end == CaseEnd::NoSlaveLeft
                        ? "every slave of case " + std::to_string(caseIndex) +
                              " has ended on an error (their messages are in " + TaskLog() + ")"
                        : "case " + std::to_string(caseIndex) + ": " + failure,
                    merged);
      // Slaves that all ended on an error end the run with the status of the first.
      status = end == CaseEnd::NoSlaveLeft && SlaveFatalStatus != 0 ? SlaveFatalStatus
                                                                    : ExitStatus::NoSlaveStarted;
      cutShort = (end == CaseEnd::NoSlaveLeft ? "as every slave ended" : "as " + failure) +
                 CaseProgress(caseIndex, merged, sim.Parameters.NumberOfImplants);
      break;
    }
    const bool casesLeft = node->Next != nullptr;
    if (UnwrittenResults() > 0) {
      if (casesLeft)
        cutShort = "as a result file could not be written, after case " + std::to_string(caseIndex);
      break;
    }
    if (StopRequested) {
      AnnounceStop(announced);
      // A run cut short ends as the shell reports a process ended by the signal.
      if (end == CaseEnd::Interrupted || casesLeft) {
        cutShort = std::string("by ") + SignalName(StopSignal) +
                   CaseProgress(caseIndex, merged, sim.Parameters.NumberOfImplants);
        status = SignalExitBase + StopSignal;
      }
      break;
    }
  }
  SetFatalCleanup(nullptr);
  pvm_exit();
  JoinSplitting(sim, written);
  AppendTotalTime(startTime, argc > 1 ? argv[1] : "", cutShort);
  RepeatInputWarnings(std::cerr);
  // A result that could not be written outweighs the other ends: the run's data is lost.
  if (UnwrittenResults() > 0) {
    std::cerr << "# Error: master, " << UnwrittenResults()
              << (UnwrittenResults() == 1 ? " result file" : " result files")
              << " could not be written (see above); the run stops\n";
    status = ExitStatus::CannotWrite;
  }
  return status;
}
