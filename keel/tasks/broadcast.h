// BroadcastToAllThreads: runs one function once on every task worker and on the named task
// threads that are active, and returns when all of them have run it.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"

namespace keel {

// Called on the main thread. fn gets the selector of the thread it runs on. Every worker of
// the normal set (and of the high set when it is enabled, and of the background set when
// includeBackgroundWorkers and it is enabled), paused ones included, runs it exactly once: each
// worker's broadcast task is addressed to that worker, and the caller waits until every one
// has run it, with a warning every 3000 ms while some have not. The calling thread runs it too,
// as named thread 2's local queue. Without a scheduler, fn runs once here.
// fn may throw, on any thread: every thread still runs it once, and once all of them have, the
// first exception is rethrown here; later ones are dropped.
void BroadcastToAllThreads(bool includeWorkers, bool includeBackgroundWorkers,
                           const BoundFunction<void(int32 selector)>& fn);

// Whether slow broadcasts are logged (console variable "taskReportSlowBroadcasts").
int32 ReportSlowBroadcasts();
void SetReportSlowBroadcasts(int32 value);

}  // namespace keel
