// A PVM virtual machine of two hosts on this one machine, each host a network namespace
// of its own, the two joined by a veth pair on a test subnet. The master's daemon, its
// console and the master run in the first; the first daemon starts the second one
// through PVM_RSH with a script that runs the daemon's command in the second namespace.
// Each host has its own program directory (a copy of the executable), working directory
// and PVM_TMP, so a wrong path or a missing file on the second host shows. Nothing is
// added to the machine's own network: everything lives in the two namespaces, which go
// with the fixture, as do its daemons, tasks and directories. A fixture left behind by a
// test process that was killed is recognised by its names and removed first.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/pvm_support.h"

class TwoHosts {
 public:
  // The hosts' addresses on the test subnet, and one that no host holds.
  static constexpr const char* FirstHost = "10.201.7.1";
  static constexpr const char* SecondHost = "10.201.7.2";
  static constexpr const char* UnusedHost = "10.201.7.3";

  // Sets both hosts up; when this machine does not let the test make network namespaces
  // (root with network admin rights is needed), Unavailable() says why and nothing is
  // started.
  TwoHosts();
  TwoHosts(const TwoHosts&) = delete;
  TwoHosts& operator=(const TwoHosts&) = delete;
  ~TwoHosts();

  const std::string& Unavailable() const { return Unavailable_; }

  // The first host (the master's daemon, its working directory and its tasks).
  PrivateDaemon& First() { return *First_; }
  std::string FirstPrograms() const { return Root + "/first/bin"; }

  // The second host's working directory.
  const std::string& SecondWork() const { return SecondWork_; }
  std::string SecondPrograms() const { return Root + "/second/bin"; }
  // The second host's daemon, 0 when none runs.
  pid_t SecondDaemon() const;
  // The processes the second daemon started (slaves, and their children).
  std::vector<pid_t> SecondTasks() const;
  // Cuts the second host off: its end of the link goes down, nothing is killed.
  bool CutOffSecondHost();
  // Waits until neither host has a task left; false when some stay alive (a hang).
  bool WaitUntilNoTask() const;
  // Stops both daemons; one that hangs in its handler is killed after a while.
  void Stop();

 private:
  std::string SecondTmp() const { return Root + "/second/pvm"; }
  bool MakeNetwork();
  bool StartSecondHost();

  std::string Root;  // every directory of both hosts lies below it
  std::string FirstSpace, SecondSpace;  // the namespaces, once made
  std::string Unavailable_;
  std::string SecondWork_;
  std::unique_ptr<PrivateDaemon> First_;
};
