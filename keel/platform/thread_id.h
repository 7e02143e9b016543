// The calling thread's id (the kernel's thread id, cached per thread), the record of which
// thread is the main thread, and the processor count. Ids are what the thread registry and the
// log print.
#pragma once

#include "keel/platform/types.h"

namespace keel {

uint32 CurrentThreadId();

// Records the calling thread as the process's main thread; the host does this first thing.
void RecordMainThread();
// Whether the main thread has been recorded, and its id (0 until then).
bool IsMainThreadKnown();
uint32 MainThreadId();
// True on the main thread, and on every thread while the main thread is not known.
bool IsInMainThread();

// Number of processors this process may run on (at least 1).
int32 ProcessorCount();

}  // namespace keel
