// The parallel-work probe behind the "taskParallelWork" console command: spreads work over the
// task threads and tells which threads ran it, so that an operator sees the workers at work.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

struct ParallelWorkProbeResult {
  // The distinct threads that ran the loop's indices, the caller among them when it took some.
  GrowableArray<uint32> loopThreadIds;
  // The thread that ran an asynchronous launch for any task thread.
  uint32 launchThreadId = 0;
  int32 indices = 0;
};

// Runs a ParallelFor over indices indices (each spinning briefly, so that the workers have
// time to join in), then one LaunchAsync for any task thread, waiting for both. indices below 1
// are taken as 1, above 1,000,000 as 1,000,000.
ParallelWorkProbeResult RunParallelWorkProbe(int32 indices);

}  // namespace keel
