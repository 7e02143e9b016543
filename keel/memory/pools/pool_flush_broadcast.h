// How a pooled allocator's ReleaseUnused reaches every thread's cache: the task system, above
// this floor, installs a broadcast to all its threads; without one the flush runs on the
// calling thread alone.
#pragma once

#include "keel/base/types.h"

namespace keel {

using PoolFlush = void (*)(void* context);
// Runs flush(context) once on every task thread and returns when all have run it.
using PoolFlushBroadcast = void (*)(PoolFlush flush, void* context);

void SetPoolFlushBroadcast(PoolFlushBroadcast broadcast);
void BroadcastPoolFlush(PoolFlush flush, void* context);

}  // namespace keel
