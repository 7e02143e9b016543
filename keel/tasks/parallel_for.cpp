/*
 * Splits an index range into blocks that the caller and a chain of tasks claim from a shared
 * atomic counter. ParallelFor cuts the range, launches the first task and then claims blocks
 * itself; a task may launch the next one before it claims. A second counter tells which
 * participant finished the last block: a task then signals the event the caller waits on, while
 * the caller simply goes on. An exception from the body is kept in the shared state until every
 * block is counted.
 */
#include "keel/tasks/parallel_for.h"

#include <algorithm>
#include <atomic>

#include "keel/base/check.h"
#include "keel/containers/counted_ref.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/first_exception.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

// The named-thread queue the second named thread keeps going while it waits.
constexpr int32 kPumpThread = 1;

// Held by reference count, since a task may still be queued when ParallelFor returns; it then
// finds no block to claim and does not call the body.
class ParallelForData {
 public:
  ParallelForData(int32 n, int32 numBatches, bool lastBlockForCaller,
                  const BoundFunction<void(int32)>& body, int32 flags)
      : partition_(PartitionParallelFor(n, numBatches, lastBlockForCaller, flags)),
        body_(body),
        doneEvent_(SyncEventPool::Acquire(false)),
        lastBlockForCaller_(lastBlockForCaller) {
    KEEL_CHECK_MSG(doneEvent_ != nullptr, "no event for a parallel loop");
  }
  ~ParallelForData() { SyncEventPool::Release(doneEvent_); }
  ParallelForData(const ParallelForData&) = delete;
  ParallelForData& operator=(const ParallelForData&) = delete;

  // Claims and runs blocks; true when this call completed the last one. A loop task first
  // starts its successor while unclaimed blocks remain.
  bool DoWork(const CountedRef<ParallelForData>& self, int32 tasksToStart, int32 selector,
              bool isCaller);

  bool WaitDone(uint32 milliseconds) { return doneEvent_->Wait(milliseconds); }
  // The flag goes first so that the woken caller finds it set. The signalling task's reference
  // keeps the event from being released before Trigger returns.
  void SignalDone() {
    finished_.store(true, std::memory_order_release);
    doneEvent_->Trigger();
  }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  bool AllBlocksDone() const {
    return completedBlocks_.load(std::memory_order_acquire) == partition_.numBlocks;
  }
  // Once every block is done: the first exception a body threw, on whichever thread.
  void RethrowIfABodyThrew() { thrown_.RethrowIfCaught(); }

 private:
  const ParallelForPartition partition_;
  BoundFunction<void(int32)> body_;
  SyncEventHandle* doneEvent_;
  std::atomic<int32> nextBlock_{0};
  std::atomic<int32> completedBlocks_{0};
  std::atomic<bool> finished_{false};
  const bool lastBlockForCaller_;
  FirstException thrown_;
};

class ParallelForTask final : public DependentTask {
 public:
  ParallelForTask(CountedRef<ParallelForData> data, int32 tasksToStart)
      : data_(std::move(data)), tasksToStart_(tasksToStart) {}

  void Execute(TaskScratch*, int32) override {
    if (data_->DoWork(data_, tasksToStart_, Selector(), false)) data_->SignalDone();
    Recycle();
  }

 private:
  CountedRef<ParallelForData> data_;
  int32 tasksToStart_;
};

void LaunchLoopTask(const CountedRef<ParallelForData>& data, int32 tasksToStart, int32 selector) {
  auto* task = DependentTask::Make<ParallelForTask>(0, data, tasksToStart);
  DependentTask::Launch(task, nullptr, selector, kAnyWorkerThread);
}

bool ParallelForData::DoWork(const CountedRef<ParallelForData>& self, int32 tasksToStart,
                             int32 selector, bool isCaller) {
  const int32 numBlocks = partition_.numBlocks;
  const int32 taken = nextBlock_.load(std::memory_order_acquire);
  // The number shrinks by one per task: with 8 helpers ParallelFor passes 7, that task passes 6,
  // and the task given 0 ends the chain. Few unclaimed blocks cut it short: with 3 left and 7 to
  // start, 2 is passed on. The counter can run past numBlocks, which makes the difference
  // negative.
  if (tasksToStart > 0 && numBlocks - taken > 0) {
    LaunchLoopTask(self, std::min(numBlocks - taken, tasksToStart) - 1, selector);
  }
  const int32 last = numBlocks - 1;
  int32 block;
  do {
    block = nextBlock_.fetch_add(1, std::memory_order_acq_rel);
    int32 claimed = block;
    // With 10 blocks, a task that draws 9 leaves without running it; the caller, drawing 10 or 11
    // later, is clamped to 9. The loop condition then stops the caller, so block 9 runs once.
    if (lastBlockForCaller_) {
      if (isCaller) {
        claimed = std::min(block, last);
      } else if (block >= last) {
        break;
      }
    }
    if (claimed >= numBlocks) break;
    // Once a body has thrown, the blocks claimed after it are counted as done without running:
    // the caller learns of the exception when the blocks already running have ended.
    if (!thrown_.Caught()) {
      const int32 first = claimed * partition_.itemsPerBlock;
      const int32 count = partition_.itemsPerBlock + (claimed == last ? partition_.remainder : 0);
      try {
        const auto call = body_.Direct();
        for (int32 i = first, end = first + count; i < end; ++i) call(i);
      } catch (...) {
        thrown_.Keep();
      }
    }
    // Reached after a throw or a skipped block too: an uncounted block would leave the caller
    // waiting forever. Just one addition reaches numBlocks, so a single participant reports
    // completion.
    if (completedBlocks_.fetch_add(1, std::memory_order_acq_rel) + 1 == numBlocks) return true;
  } while (block < last);
  return false;
}

}  // namespace

ParallelForPartition PartitionParallelFor(int32 n, int32 numBatches, bool lastBlockForCaller,
                                          int32 flags) {
  KEEL_CHECKF(numBatches >= 1 && n >= numBatches, "%d indices for %d batches", n, numBatches);
  ParallelForPartition partition{0, 0, 0};
  if ((flags & kParallelForSingleItems) != 0) {
    partition.numBlocks = n;
    partition.itemsPerBlock = 1;
  } else {
    // Lowers k until a block holds at least one index; k = 1 always does, as n >= numBatches. For
    // 103 indices and 4 batches, k = 6 gives 103 / 24 = 4 indices per block, 25 blocks and a
    // remainder of 3, so the last block covers 96 to 102.
    for (int32 k = 6; k >= 1; --k) {
      partition.itemsPerBlock = n / (numBatches * k);
      if (partition.itemsPerBlock == 0) continue;
      partition.numBlocks = n / partition.itemsPerBlock;
      if (partition.numBlocks >= numBatches + (lastBlockForCaller ? 1 : 0)) break;
    }
  }
  KEEL_CHECK_MSG(partition.itemsPerBlock > 0 && partition.numBlocks > 0,
                 "a parallel loop without blocks");
  partition.remainder = n - partition.numBlocks * partition.itemsPerBlock;
  KEEL_CHECK_MSG(partition.remainder >= 0, "a parallel loop with more blocks than indices");
  return partition;
}

void ParallelFor(int32 n, const BoundFunction<void(int32 index)>& body, int32 flags) {
  KEEL_CHECKF(n >= 0, "a parallel loop over %d indices", n);
  TaskScheduler* scheduler = TaskScheduler::Get();
  const bool allowed = IsTaskQueueingEnabled() || AreDeferredThreadsStarted();
  // At most n - 1 helpers, so that with the caller there are never more batches than indices,
  // which PartitionParallelFor checks.
  const int32 helpers =
      scheduler != nullptr && allowed ? std::min(n - 1, scheduler->GetNumWorkerThreads()) : 0;
  if (n < 2 || (flags & kParallelForCallerOnly) != 0 || helpers <= 0) {
    if (n > 0) {
      const auto call = body.Direct();
      for (int32 i = 0; i < n; ++i) call(i);
    }
    return;
  }
  const bool lastBlockForCaller = helpers + 1 < n && (flags & kParallelForPumpWhileWaiting) != 0;
  CountedRef<ParallelForData> data =
      MakeCounted<ParallelForData>(n, helpers + 1, lastBlockForCaller, body, flags);
  KEEL_CHECK_MSG(!data.IsEmpty(), "no memory for a parallel loop");
  const int32 selector =
      (flags & kParallelForBackground) != 0 ? kBackgroundSetNormalPriority : kHighSetHighPriority;
  LaunchLoopTask(data, helpers - 1, selector);
  if (data->DoWork(data, 0, selector, true)) {
    KEEL_CHECK_MSG(!data->Finished(), "a parallel loop completed twice");
  } else {
    // Waits of 1 ms alternate with the queue, so tasks queued for this thread still run meanwhile.
    // Any other thread that passes the flag just blocks.
    const bool pump = (flags & kParallelForPumpWhileWaiting) != 0 && IsInSecondNamedThread() &&
                      scheduler->CurrentThreadIndex() == static_cast<uint32>(kPumpThread);
    if (pump) {
      while (!data->WaitDone(1)) scheduler->ProcessThreadUntilIdle(kPumpThread);
    } else {
      data->WaitDone(SyncEvent::kWaitForever);
    }
    KEEL_CHECK_MSG(data->Finished(), "a parallel loop woke before it finished");
  }
  KEEL_CHECK_MSG(data->AllBlocksDone(), "a parallel loop ended with blocks left");
  data->RethrowIfABodyThrew();
}

}  // namespace keel
