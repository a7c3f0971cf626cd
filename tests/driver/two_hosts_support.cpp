#include "driver/two_hosts_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/format.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace {
// The namespaces and directories of a fixture carry these names with its process id, so
// that those of a test process that was killed are recognised and removed, and those of
// a fixture that is still running in another process are left alone.
constexpr char SpacePrefix[] = "kestrane-host-";
constexpr char RootPrefix[] = "kestrane-hosts-";
constexpr char SubnetBits[] = "/24";

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

RunResult Ip(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  return StartProgram(IpCommand(), arguments, {"LC_ALL=C"}, fs::temp_directory_path().string(), "")
      ->Wait();
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The process id in a name "<prefix><pid>-...", 0 when the name is not of that form.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const std::size_t end = rest.find('-');
  if (end == 0 || end == std::string::npos ||
      rest.find_first_not_of("0123456789") != end)
    return 0;
  return static_cast<pid_t>(std::stol(rest.substr(0, end)));
}

// Kills every process of a namespace and removes it; false when it could not be removed.
bool RemoveSpace(const std::string& space) {
  std::istringstream pids(Ip({"netns", "pids", space}).Out);
  for (long pid; pids >> pid;) kill(static_cast<pid_t>(pid), SIGKILL);
  WaitUntil([&] { return Ip({"netns", "pids", space}).Out.empty(); });
  return Ip({"netns", "del", space}).Status == 0;
}

// Removes the namespaces and directories of fixtures whose test process has ended (the
// fixtures of other test processes that start at the same time may remove them first).
void RemoveLeftovers() {
  std::istringstream spaces(Ip({"netns", "list"}).Out);
  for (std::string line; std::getline(spaces, line);) {
    const std::string space = line.substr(0, line.find(' '));
    const pid_t owner = OwnerOf(space, SpacePrefix);
    if (owner != 0 && !Alive(owner)) RemoveSpace(space);
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
    const pid_t owner = OwnerOf(entry.path().filename().string(), RootPrefix);
    if (owner != 0 && !Alive(owner)) fs::remove_all(entry.path(), ignored);
  }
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
  if (IpCommand().empty()) {
    Unavailable_ = "this machine has no \"ip\" command to make network namespaces";
    return;
  }
  RemoveLeftovers();
  const std::string self = std::to_string(getpid());
  Root = MakeTempDirectory(RootPrefix + self + "-");
  if (!MakeNetwork()) return;

  CopyProgram(FirstPrograms());
  CopyProgram(SecondPrograms());
  SecondWork_ = Root + "/second/work";
  fs::create_directories(SecondWork_);
  fs::create_directories(SecondTmp());
  fs::create_directories(Root + "/first");
  // The remote login: the daemon runs its command as "$PVM_RSH HOST [-l USER] [-n]
  // COMMAND..."; the second host's daemon runs in the second namespace with the second
  // host's PVM_TMP.
  const std::string rsh = Root + "/rsh";
  WriteFile(rsh, "#!/bin/sh\nshift\nwhile [ $# -gt 0 ]; do\n  case $1 in\n    -l) shift 2 ;;\n"
                 "    -n) shift ;;\n    *) break ;;\n  esac\ndone\nexport PVM_TMP='" +
                     SecondTmp() + "'\nexec '" + IpCommand() + "' netns exec '" + SecondSpace +
                     "' /bin/sh -c \"exec $*\"\n");
  fs::permissions(rsh, fs::perms::owner_all);

  First_ = std::make_unique<PrivateDaemon>(
      FirstPrograms(), std::vector<std::string>{"PVM_RSH=" + rsh},
      DaemonHost{FirstHost,
                 "&" + std::string(SecondHost) + " ep=" + SecondPrograms() + " wd=" + SecondWork_ +
                     "\n",
                 {IpCommand(), "netns", "exec", FirstSpace}, Root + "/first"});
  if (First_->Running()) StartSecondHost();
}

// Two namespaces, each with its loopback up, joined by a veth pair whose ends are made
// inside them, so that no device ever appears in the machine's own namespace.
bool TwoHosts::MakeNetwork() {
  const std::string self = std::to_string(getpid());
  const std::string first = SpacePrefix + self + "-a", second = SpacePrefix + self + "-b";
  const RunResult made = Ip({"netns", "add", first});
  if (made.Status != 0) {
    Unavailable_ =
        "this machine does not let the test make a network namespace (root with network "
        "admin rights is needed): " +
        made.Err;
    return false;
  }
  FirstSpace = first;
  if (Ip({"netns", "add", second}).Status != 0) {
    ADD_FAILURE() << "cannot make the namespace " << second;
    return false;
  }
  SecondSpace = second;
  const std::vector<std::vector<std::string>> steps{
      {"-n", first, "link", "add", "veth", "type", "veth", "peer", "name", "veth", "netns", second},
      {"-n", first, "addr", "add", std::string(FirstHost) + SubnetBits, "dev", "veth"},
      {"-n", second, "addr", "add", std::string(SecondHost) + SubnetBits, "dev", "veth"},
      {"-n", first, "link", "set", "lo", "up"},
      {"-n", second, "link", "set", "lo", "up"},
      {"-n", first, "link", "set", "veth", "up"},
      {"-n", second, "link", "set", "veth", "up"},
  };
  for (const auto& step : steps) {
    const RunResult done = Ip(step);
    if (done.Status != 0) {
      std::string command = "ip";
      for (const std::string& word : step) command += " " + word;
      ADD_FAILURE() << "cannot set up the test network (" << command << "): " << done.Err;
      return false;
    }
  }
  return true;
}

// The console adds the second host, whose daemon the first starts through PVM_RSH.
bool TwoHosts::StartSecondHost() {
  const RunResult console = First_->StartConsole("add " + std::string(SecondHost) + "\n")->Wait();
  if (console.Out.find("1 successful") == std::string::npos || SecondDaemon() == 0) {
    ADD_FAILURE() << "the second host did not join the virtual machine:\n"
                  << console.Out << console.Err << ReadFile(First_->Tmp + "/pvmd.out");
    return false;
  }
  return true;
}

bool TwoHosts::CutOffSecondHost() {
  return Ip({"-n", SecondSpace, "link", "set", "veth", "down"}).Status == 0;
}

TwoHosts::~TwoHosts() {
  Stop();
  First_.reset();
  for (const std::string* space : {&SecondSpace, &FirstSpace})
    if (!space->empty() && !RemoveSpace(*space))
      ADD_FAILURE() << "cannot remove the network namespace " << *space;
  std::error_code ignored;
  if (!Root.empty()) fs::remove_all(Root, ignored);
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

void TwoHosts::Stop() {
  if (const pid_t second = SecondDaemon()) {
    kill(second, SIGTERM);
    if (!WaitUntil([this] { return SecondDaemon() == 0; }, DaemonStopSeconds))
      kill(second, SIGKILL);
  }
  if (First_) First_->Stop();
}
