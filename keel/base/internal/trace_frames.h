// The frame capture behind the back-trace functions: the calling thread's program counters,
// or those from a signal handler's interrupted instruction outwards.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Without a context, frames[0] lies in this function and frames[1] in its caller, so a public
// entry point that calls it directly skips 2 frames to start at its own caller. With a context
// (a ucontext_t*), frames[0] is the interrupted instruction; no frames when it is not on this
// thread's stack. Fills at most `count` frames, zeroes the rest, returns the number filled.
int32 CaptureTraceFrames(uint64* frames, int32 count, const void* context);

}  // namespace keel
