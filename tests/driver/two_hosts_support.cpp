#include "driver/two_hosts_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "core/format.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {
// Marks the second address as this fixture's, so that one left by a test process that
// was killed is recognised and taken back, and nobody else's is ever removed.
constexpr char AddressLabel[] = "lo:kestrane";

std::string SecondAddress() { return std::string(TwoHosts::SecondHost) + "/32"; }

// The first IPv4 address of an interface that is up and is not a loopback: the address
// under which the other hosts can reach the master's daemon.
std::string OwnAddress() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return "";
  std::string address;
  for (const ifaddrs* i = interfaces; i && address.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
        (i->ifa_flags & IFF_LOOPBACK))
      continue;
    char text[INET_ADDRSTRLEN];
    const auto* inet = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text)) address = text;
  }
  freeifaddrs(interfaces);
  return address;
}

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

RunResult Ip(const std::string& directory, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  return StartProgram(IpCommand(), arguments, {"LC_ALL=C"}, directory, "")->Wait();
}

std::string Name(pid_t pid) {
  std::string name = ReadFile(Format("/proc/%d/comm", static_cast<int>(pid)));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The processes of a PVM_TMP whose name is (or is not) "pvmd".
std::vector<pid_t> ProcessesOf(const std::string& tmp, bool daemons) {
  std::vector<pid_t> processes = ProcessesWith("PVM_TMP=" + tmp);
  std::erase_if(processes, [&](pid_t pid) { return (Name(pid) == "pvmd") != daemons; });
  return processes;
}

void CopyProgram(const std::string& directory) {
  fs::create_directories(directory);
  fs::copy_file(KESTRANE_BINARY_DIR "/kestrane", directory + "/kestrane");
  fs::permissions(directory + "/kestrane", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
}
}  // namespace

TwoHosts::TwoHosts() {
  FirstHost_ = OwnAddress();
  if (FirstHost_.empty()) {
    Unavailable_ = "this machine has no IPv4 address besides the loopback for the master's daemon";
    return;
  }
  const std::string lockFile = (fs::temp_directory_path() / "kestrane-second-host.lock").string();
  Lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (Lock < 0 || flock(Lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << lockFile;
    return;
  }
  Root = MakeTempDirectory("kestrane-hosts-");
  if (!AddSecondAddress()) return;

  CopyProgram(FirstPrograms());
  CopyProgram(SecondPrograms());
  SecondWork_ = Root + "/second/work";
  fs::create_directories(SecondWork_);
  fs::create_directories(SecondTmp());
  // The remote login: the daemon runs its command as "$PVM_RSH HOST [-l USER] [-n]
  // COMMAND..."; the second host's daemon gets the second host's PVM_TMP.
  const std::string rsh = Root + "/rsh";
  WriteFile(rsh,
            "#!/bin/sh\nshift\nwhile [ $# -gt 0 ]; do\n  case $1 in\n    -l) shift 2 ;;\n"
            "    -n) shift ;;\n    *) break ;;\n  esac\ndone\nexport PVM_TMP='" +
                SecondTmp() + "'\nexec /bin/sh -c \"exec $*\"\n");
  fs::permissions(rsh, fs::perms::owner_all);

  First_ = std::make_unique<PrivateDaemon>(
      FirstPrograms(), std::vector<std::string>{"PVM_RSH=" + rsh}, FirstHost_,
      "&" + std::string(SecondHost) + " ep=" + SecondPrograms() + " wd=" + SecondWork_ + "\n");
  if (First_->Running()) StartSecondHost();
}

bool TwoHosts::AddSecondAddress() {
  if (IpCommand().empty()) {
    Unavailable_ = "this machine has no \"ip\" command to add a second address";
    return false;
  }
  const RunResult present = Ip(Root, {"-o", "addr", "show", "dev", "lo", "to", SecondAddress()});
  if (present.Out.find(AddressLabel) != std::string::npos) {
    Ip(Root, {"addr", "del", SecondAddress(), "dev", "lo"});
  } else if (!present.Out.empty()) {
    Unavailable_ = std::string(SecondHost) + " is already an address of this machine";
    return false;
  }
  const RunResult added =
      Ip(Root, {"addr", "add", SecondAddress(), "dev", "lo", "label", AddressLabel});
  if (added.Status != 0) {
    Unavailable_ =
        "this machine does not allow a second address on the loopback device (root with "
        "network admin rights is needed): " +
        added.Err;
    return false;
  }
  AddressAdded = true;
  return true;
}

// The console adds the second host, whose daemon the first starts through PVM_RSH.
bool TwoHosts::StartSecondHost() {
  const RunResult console = StartProgram("/usr/bin/pvm", {"pvm"}, First_->Environment(), Root,
                                         "add " + std::string(SecondHost) + "\n")
                                ->Wait();
  if (console.Out.find("1 successful") == std::string::npos || SecondDaemon() == 0) {
    ADD_FAILURE() << "the second host did not join the virtual machine:\n"
                  << console.Out << console.Err << ReadFile(First_->Tmp + "/pvmd.out");
    return false;
  }
  return true;
}

TwoHosts::~TwoHosts() {
  Stop();
  if (!Root.empty())
    for (pid_t pid : SecondTasks()) kill(pid, SIGKILL);
  First_.reset();
  if (AddressAdded) {
    const RunResult removed = Ip(Root, {"addr", "del", SecondAddress(), "dev", "lo"});
    if (removed.Status != 0) ADD_FAILURE() << "cannot remove " << SecondHost << ": " << removed.Err;
  }
  std::error_code ignored;
  if (!Root.empty()) fs::remove_all(Root, ignored);
  if (Lock >= 0) close(Lock);
}

pid_t TwoHosts::SecondDaemon() const {
  if (Root.empty()) return 0;
  const std::vector<pid_t> daemons = ProcessesOf(SecondTmp(), true);
  return daemons.empty() ? 0 : daemons.front();
}

std::vector<pid_t> TwoHosts::SecondTasks() const {
  if (Root.empty()) return {};
  return ProcessesOf(SecondTmp(), false);
}

bool TwoHosts::WaitUntilNoTask() const {
  return WaitUntil(
      [this] { return (!First_ || First_->Tasks().empty()) && SecondTasks().empty(); });
}

bool TwoHosts::Stop() {
  bool stopped = true;
  if (const pid_t second = SecondDaemon()) {
    kill(second, SIGTERM);
    if (!WaitUntil([this] { return SecondDaemon() == 0; })) {
      kill(second, SIGKILL);
      stopped = false;
    }
  }
  if (First_) stopped = First_->Stop() && stopped;
  return stopped;
}
