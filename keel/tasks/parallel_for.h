// ParallelFor: calls a body once for every index of a range, spread over the calling thread
// and a chain of worker tasks that claim blocks of consecutive indices.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"

namespace keel {

enum ParallelForFlags : int32 {
  // Everything on the calling thread, in index order.
  kParallelForCallerOnly = 1,
  // One index per block.
  kParallelForSingleItems = 2,
  // The last block is kept for the calling thread, and the second named thread keeps its
  // task queue going while it waits.
  kParallelForPumpWhileWaiting = 4,
  // The loop tasks use the background set instead of the high set.
  kParallelForBackground = 8,
};

// Returns when body(i) has returned for every i in [0, n). The body must be safe to call from
// several threads at once for different indices. A negative n is a checked error. Without a
// task scheduler, or where tasks may not be queued, everything runs here.
// The body may throw, on any thread: the first exception is caught where it is thrown, no
// block that has not started yet runs (the blocks under way finish, so some indices after the
// failing one may have run), and once no block runs any more ParallelFor rethrows it on the
// calling thread. Exceptions thrown after the first are dropped.
void ParallelFor(int32 n, const BoundFunction<void(int32 index)>& body, int32 flags = 0);

// How a range is cut: blocks of itemsPerBlock indices, the last one carrying remainder more.
struct ParallelForPartition {
  int32 numBlocks;
  int32 itemsPerBlock;
  int32 remainder;
};
// About six blocks per participant, fewer when the range is short; n < numBatches is a checked
// error.
ParallelForPartition PartitionParallelFor(int32 n, int32 numBatches, bool lastBlockForCaller,
                                          int32 flags);

}  // namespace keel
