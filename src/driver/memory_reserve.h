// Memory held back from the start of the master's run, so that a master whose memory
// runs out (its own allocations or PVM's) still ends its case as an interrupt does:
// writes the ions merged, says why and ends with the no-memory status.
#pragma once

// Takes the reserve; called once, before the first case.
void HoldMemoryReserve();

// Gives the reserve back to the allocator; the case's end then has room.
void ReleaseMemoryReserve();

// Whether a failed call ran out of memory: `failedErrno` (errno right after the call)
// says so, or not even a megabyte can be had now. PVM reports a buffer it could not
// allocate as a daemon that does not answer.
bool MemoryRanOut(int failedErrno);
