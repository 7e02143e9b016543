// The call stack of another thread of this process: the thread is interrupted by a signal
// whose handler walks its own stack and hands the frames back.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Writes up to maxFrames return addresses of the thread with the kernel id threadId, from the
// instruction it was interrupted at outwards, and zeroes the rest of the buffer. Returns the
// number written: 0 when the thread is gone or did not answer within timeoutMs (a thread that
// blocks the signal, or is stopped). The caller's own id walks the caller's stack. One capture
// runs at a time; the interrupted thread carries on where it was (a sleep or wait it was in
// may return early, as on any signal).
int32 CaptureThreadCallStack(uint32 threadId, uint64* frames, int32 maxFrames,
                             uint32 timeoutMs = 200);

}  // namespace keel
