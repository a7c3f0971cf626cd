// The one place where the process ends on a fatal condition, and the assertion macro
// for broken invariants. Both run the registered clean-up first (the master uses it to
// kill its slaves), so no fatal exit leaves orphans behind.
#pragma once

#include <string>

// Exit statuses of the fatal conditions (the shell sees them modulo 256).
namespace ExitStatus {
constexpr int BadArgumentOrUnreadableFile = 300;
constexpr int CannotWrite = 301;
constexpr int NoMemory = 302;
constexpr int TooManyBasisSites = 401;
constexpr int BadRareEvent = 402;
constexpr int NoRealIons = 403;
constexpr int TooManySpecies = 404;
constexpr int NoLayerAtDepth = 405;
constexpr int BrokenDoseChain = 406;
constexpr int BeyondNuclearTables = 407;
constexpr int InconsistentAxis = 500;
constexpr int InconsistentDose = 501;
constexpr int UnknownStopping = 502;
constexpr int UnknownIonization = 503;
constexpr int InconsistentInput = 504;  // an input value outside its range
constexpr int InputSyntax = 600;
constexpr int InputListEnd = 601;
constexpr int InputBoolean = 602;
constexpr int NoSlaveStarted = 255;
}  // namespace ExitStatus

// A slave's fatal exit that every slave reaches alike from the run's settings (split
// zones that double a job's copies without end): the master ends the run with the same
// status instead of waiting for slaves that would all end so.
constexpr bool EndsTheRun(int status) { return status == ExitStatus::BadRareEvent; }

// The status of the fatal exit in progress (1 for a failed assertion), 0 before any:
// what the notice relay (core/notice.h) passes on with the message.
int FatalStatus();

// Registers the function run once before any fatal exit or failed assertion.
void SetFatalCleanup(void (*cleanup)());

// Writes the message as given to the error stream, passes it on as a fatal notice
// (core/notice.h) and ends the process with status.
[[noreturn]] void Fatal(int status, const std::string& message);

// Prints the failed expression with its source file and line, then aborts.
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

// Checked in every build type: the invariants stay checked with NDEBUG too.
#define Assert(expression) \
  ((expression) ? static_cast<void>(0) : AssertionFailed(#expression, __FILE__, __LINE__))
