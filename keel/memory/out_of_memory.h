// The out-of-memory report that ends every allocator request of non-zero size that cannot be
// satisfied, with the reserve it gives back and the callbacks it broadcasts first.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr uint64 kOutOfMemoryReserveBytes = 33554432;  // 32 MiB

// Records size and alignment, gives back the reserve, logs the memory figures and the global
// allocator's statistics, runs the broadcast (OutOfMemoryCallbacks(), when it exists) and ends
// the process with a fatal report of (size, alignment).
//
// One report runs per process. A report on another thread while one runs blocks for ever (the
// first ends the process), so no thread goes on with a failed block. Only a report made again
// on the reporting thread itself (an allocation that fails inside the report) returns, after
// recording its arguments; its caller then hands back null.
void OutOfMemoryReport(uint64 size, uint32 alignment);

// The end of the report, when installed (the crash information installs its own): called with
// the exit code after the callbacks, in place of the report's own fatal message; it must not
// return. Returns the previous one.
inline constexpr int32 kOutOfMemoryExitCode = 3;
using OutOfMemoryExit = void (*)(int32 code);
OutOfMemoryExit SetOutOfMemoryExit(OutOfMemoryExit exit);

// The arguments of the most recent report, also of one that came while a report ran; 0 before.
uint64 LastFailedSize();
uint32 LastFailedAlignment();

// Sets aside the 32 MiB OutOfMemoryReserve, which the report frees first so that its logging
// and callbacks find memory. Nothing when it is set aside already; false when the system
// refuses the pages. The host calls it at start.
bool ReserveOutOfMemoryBackup();
// The reserve block, or null.
void* OutOfMemoryReserve();

// What the report runs before its fatal end. The callback list above this floor installs it
// when it is first used (OutOfMemoryCallbacks() in keel/callbacks/out_of_memory_callbacks.h);
// until then there is nothing to broadcast.
using OutOfMemoryBroadcast = void (*)();
void SetOutOfMemoryBroadcast(OutOfMemoryBroadcast broadcast);

}  // namespace keel
