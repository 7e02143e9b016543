// The calling thread's id (the kernel's thread id, cached per thread) and the processor count.
// Ids are what the thread registry and the log print.
#pragma once

#include "keel/platform/types.h"

namespace keel {

uint32 CurrentThreadId();
// Number of processors this process may run on (at least 1).
int32 ProcessorCount();

}  // namespace keel
