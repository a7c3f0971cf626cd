// A PVM virtual machine of two hosts on this one machine. The first host is the
// machine's own non-loopback address, under which the master's daemon runs; the second
// is an address added to the loopback device, whose daemon the first starts through
// PVM_RSH with a script that runs the daemon's command here. Each host has its own
// program directory (a copy of the executable) and working directory, so a wrong path
// or a missing file on the second host shows. One such machine exists at a time (a
// lock held across every test process of the machine), and all of it (address,
// daemons, directories) is removed when it ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/pvm_support.h"

class TwoHosts {
 public:
  // The second host's address, which no other use of this machine may hold.
  static constexpr const char* SecondHost = "10.10.0.2";

  // Sets both hosts up; when this machine cannot hold a second address (no root or no
  // network admin rights) or has no address of its own, Unavailable() says why and
  // nothing is started.
  TwoHosts();
  TwoHosts(const TwoHosts&) = delete;
  TwoHosts& operator=(const TwoHosts&) = delete;
  ~TwoHosts();

  const std::string& Unavailable() const { return Unavailable_; }

  // The first host (the master's daemon, its working directory and its tasks).
  PrivateDaemon& First() { return *First_; }
  const std::string& FirstHost() const { return FirstHost_; }
  std::string FirstPrograms() const { return Root + "/first/bin"; }

  // The second host's working directory.
  const std::string& SecondWork() const { return SecondWork_; }
  std::string SecondPrograms() const { return Root + "/second/bin"; }
  // The second host's daemon, 0 when none runs.
  pid_t SecondDaemon() const;
  // The processes the second daemon started (slaves, and their children).
  std::vector<pid_t> SecondTasks() const;
  // Waits until neither host has a task left; false when some stay alive (a hang).
  bool WaitUntilNoTask() const;
  // Stops both daemons; false when one had to be killed.
  bool Stop();

 private:
  std::string SecondTmp() const { return Root + "/second/pvm"; }
  bool AddSecondAddress();
  bool StartSecondHost();

  std::string Root;  // every directory of both hosts lies below it
  int Lock = -1;
  bool AddressAdded = false;
  std::string Unavailable_;
  std::string FirstHost_;
  std::string SecondWork_;
  std::unique_ptr<PrivateDaemon> First_;
};
