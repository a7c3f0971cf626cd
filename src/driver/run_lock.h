// One run per results directory: the master holds an exclusive lock on "run.lock" in its
// output directory from before its first slave starts until it ends, so a second run
// that would write the same results is refused at once instead of mixing its files with
// the first's. The lock is the system's (flock), so it goes with the process that held
// it, however that ends: a lock file left by a run that died blocks nobody.
#pragma once

#include <string>

// Takes the lock of the directory, writing this run's pid and host into the file; ends
// the process with 300, naming the directory and the other run's pid and host, when
// another run holds it, and with 301, naming the file and the reason, when the file
// cannot be made.
void TakeRunLock(const std::string& directory);
