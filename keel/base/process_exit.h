// Asking the process to end: the flag that tells the rest of the library an end was asked for,
// and the immediate end after an error nothing can recover from.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// 0 while the process runs normally; 1 once an end was asked for. Thread objects leave the
// thread registry alone while it is set.
extern std::atomic<uint8> ExitRequestedFlag;

// Sets ExitRequestedFlag. Without force that is all: the host ends at its next chance. With
// force the end is immediate: standard output and error are flushed and the process exits with
// status 1, running no exit-time destructors (the caller's state is not to be trusted).
void RequestProcessExit(bool force);

// The host's own end, logged on SystemLog. immediate ends the process at once with status 0
// (standard output and error flushed, no exit-time destructors) and does not return;
// otherwise it asks for the end as RequestProcessExit(false) does and returns.
void EndProcess(bool immediate);
// RequestProcessExit(force) after a warning on SystemLog that names both flags; flag only
// shows in that line.
void RequestProcessExitLogged(bool force, bool flag);

// Ends the process with the platform's fault for an invalid memory write (SIGSEGV, its default
// action restored first), as a crash would; for exercising crash handling.
[[noreturn]] void EndProcessWithFault();

}  // namespace keel
