// What a master and each of its slaves must share before a slave runs a job: the same
// build of the program (a stale executable in another host's program directory is
// another build) and the same input, as each process read it. The master sends its own
// with the seeds; a slave that differs ends, saying which and both values.
#pragma once

#include <string>

#include "config/input.h"
#include "driver/messages.h"
#include "transport/simulator.h"

// ReadInputFile with the checksum of the input as read: the file is hashed before and
// after the reading, and a file that changed meanwhile ends the process with 300. Also
// takes the checksum of this process's executable. The result is this process's own.
RunIdentity ReadRunInput(Simulator& sim, int argc, char* argv[], Echo echo,
                         InputWarnings warnings);

// Why a slave of identity `own` cannot serve a master of identity `master`, naming
// both values of each that differs; empty when they agree.
std::string IdentityMismatch(const RunIdentity& master, const RunIdentity& own,
                             const std::string& input);
