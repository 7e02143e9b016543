// ShortLivedAllocationTracker: a tracking proxy that counts, per allocating call stack, the
// blocks freed within the update interval they were allocated in, over a number of intervals a
// console command starts, and then reports the sixteen stacks with the highest counts.
#pragma once

#include <atomic>

#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/memory/debug/allocation_tracker.h"

namespace keel {

struct ShortLivedCount {
  int32 callStackId;
  int32 freedInInterval;
};

// Disabled until "mem.ShortLivedStart [intervals=<n>]": then it counts over n + 1 intervals (from
// the command to the first Update, then one per further Update) and reports at the last one,
// forgets its call stacks and is disabled again. While disabled every operation goes straight to
// inner.
class ShortLivedAllocationTracker : public AllocatorProxy {
 public:
  static constexpr int32 kReportedStacks = 16;

  using AllocatorProxy::AllocatorProxy;
  ~ShortLivedAllocationTracker() override = default;

  void Initialize() override;
  bool IsReentrant() override;
  bool HandleCommand(void* context, const char16* command, LogDevice* out) override;
  // Passes the call on, then closes the interval.
  void Update() override;

  bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }

 protected:
  void RecordAllocation(void* block, uint64 size, int32 callStackId) override;
  void RecordFree(void* block, uint64 size, int32 callStackId) override;

 private:
  void Report();

  std::atomic<bool> enabled_{false};
  int32 intervalsLeft_ = 0;
  HashMap<void*, int32> intervalBlocks_;
  GrowableArray<ShortLivedCount> counts_;
};

// Set before the first allocation (or the environment variable below set and not "0"): the
// global allocator's creation puts a ShortLivedAllocationTracker outside its layers (outside
// the AllocationTracker when both are asked for).
extern std::atomic<bool> SecondProxyAtStart;
inline constexpr const char* kTrackShortLivedVariable = "KEEL_TRACK_SHORT_LIVED";

Allocator* InstallSecondTrackingProxy(Allocator* inner, bool enabled,
                                      const TrackingTableSizes& sizes = {});

}  // namespace keel
