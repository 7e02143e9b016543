// The allocation-tracking proxies: AllocatorProxy captures the call stack of every allocation,
// reallocation and free and hands it to a record step; AllocationTracker keeps the live and
// freed blocks and stops at double frees, size mismatches and addresses handed out twice.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/memory/forwarding_allocator.h"

namespace keel {

// How many entries the proxies reserve at start: the defaults are sized for a whole program;
// tests pass small ones.
struct TrackingTableSizes {
  int32 callStacks = 1250000;
  int32 liveBlocks = 8000000;
  int32 freedBlocks = 6000000;
  int32 intervalBlocks = 8000000;
};

inline constexpr int32 kTrackedFrames = 64;

struct CallStackRecord {
  int32 depth;  // the index of the first 0 frame; 64 when every frame is used
  uint64 frames[kTrackedFrames];
};

// The key of the call-stack index: equal hashes and equal frames up to and including the first
// 0 (or over all 64).
struct CallStackKey {
  uint32 hash;
  const uint64* frames;
  int32 callStackId;

  uint32 Hash() const { return hash; }
  bool operator==(const CallStackKey& other) const;
};

// Forwards every operation to inner; Allocate, Reallocate and Free also capture the calling
// thread's stack and run the record step under the proxy's lock, so the record steps see the
// operations in the order inner performed them. What the proxy's own tables allocate comes back
// through the global allocator while the thread is inside the proxy and goes to inner unrecorded.
class AllocatorProxy : public ForwardingAllocator {
 public:
  explicit AllocatorProxy(Allocator* inner, const TrackingTableSizes& sizes = {});
  ~AllocatorProxy() override;

  // Reserves the tables (through the allocator in place now); once.
  virtual void Initialize();

  void* Allocate(uint64 size, uint32 alignment) override;
  // Recorded as Allocate is, through inner's attempt that returns null instead of reporting.
  void* TryAllocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;


  // Whether the calling thread is inside a tracked operation of this proxy.
  virtual bool IsReentrant();
  // The id of the calling thread's stack (innermost 64 frames), shared by equal stacks.
  virtual int32 CaptureCallStack();
  // Logs the stack of an id at error level on the assertion channel.
  void PrintCallStack(int32 callStackId);
  int32 CallStackCount() const { return stackCount_.load(std::memory_order_acquire); }
  const CallStackRecord& CallStack(int32 callStackId) const;

 protected:
  // Allocate and TryAllocate: inner's Allocate, or its TryAllocate when trying.
  void* AllocateRecorded(uint64 size, uint32 alignment, bool trying);
  virtual void RecordAllocation(void* block, uint64 size, int32 callStackId);
  virtual void RecordFree(void* block, uint64 size, int32 callStackId);
  // A reallocation that kept its address: the block's record keeps its call stack and takes
  // the new size (a later free measures the new one).
  virtual void RecordResize(void* block, uint64 newSize);
  // Runs under the lock before a block given back (freed or reallocated) is measured or passed
  // on, so a block that must not reach the inner allocator never does.
  virtual void BeforeRelease(void* block);
  // A failed reallocation (null for a non-zero size) records nothing: the old block lives on.
  void RecordReallocation(void* oldBlock, void* newBlock, uint64 newSize, uint64 oldSize,
                          uint64 requestedSize, int32 callStackId);
  void EnterReentrancy();
  void LeaveReentrancy();
  // Forgets every call stack (ids start again from 0); excludes captures on other threads.
  void ResetCallStacks();

  TrackingTableSizes sizes_;
  bool initialized_ = false;
  Lock lock_;

 private:
  static constexpr int32 kChunkRecords = 4096;
  static constexpr int32 kMaxChunks = 4096;

  CallStackRecord* RecordSlot(int32 callStackId) const;

  uint32 reentrancySlot_;
  ReadWriteLock stackLock_;
  HashSet<CallStackKey> stackIndex_;
  // Records live in fixed chunks that never move, so the frames an index key points at stay
  // valid however many stacks come.
  std::atomic<CallStackRecord*> chunks_[kMaxChunks] = {};
  std::atomic<int32> stackCount_{0};
  // Raised by every reset: an id captured before a reset names another stack after it.
  std::atomic<uint32> stackGeneration_{0};

  // The id to record for a capture made in `generation`: -1 when a reset came in between.
  int32 CurrentId(int32 callStackId, uint32 generation) const {
    return stackGeneration_.load(std::memory_order_acquire) == generation ? callStackId : -1;
  }
};

struct TrackedBlock {
  uint64 size;
  int32 callStackId;
};

// Keeps every live block with the stack that allocated it and, per freed address, the size and
// stack of its last free. A free of a block that is not live, a free whose size differs from the
// recorded one and an address handed out while still live stop the process (the failed-check
// break) after the stack that explains it is logged.
class AllocationTracker : public AllocatorProxy {
 public:
  using AllocatorProxy::AllocatorProxy;
  ~AllocationTracker() override = default;

  void Initialize() override;
  // "mem.DoubleFreeTest" frees a test block twice to show the detection; other commands go on.
  bool HandleCommand(void* context, const char16* command, LogDevice* out) override;

  int32 LiveCount();
  bool IsLive(void* block);
  // The record of a live block; false when it is not live.
  bool LiveRecord(void* block, TrackedBlock* out);

  // Examined first by CheckPointer when it is not null; set from outside (a debugger).
  static std::atomic<void*> WatchedPointer;

 protected:
  void RecordAllocation(void* block, uint64 size, int32 callStackId) override;
  void RecordFree(void* block, uint64 size, int32 callStackId) override;
  void RecordResize(void* block, uint64 newSize) override;
  // A block that is not live stops here, before the heap sees it again.
  void BeforeRelease(void* block) override;
  // Explains an address handed out again while live, then stops.
  [[noreturn]] void CheckPointer(void* block);

 private:
  [[noreturn]] void Stop(const char* why);

  HashMap<void*, TrackedBlock> liveBlocks_;
  HashMap<void*, TrackedBlock> freedBlocks_;
};

// Set before the first allocation (or the environment variable below set and not "0"): the
// global allocator's creation puts an AllocationTracker outside its layers. A number of 16 or
// more as the variable's value reserves that many entries per table instead of the defaults.
extern std::atomic<bool> TrackAllocationsAtStart;
inline constexpr const char* kTrackAllocationsVariable = "KEEL_TRACK_ALLOCATIONS";

// Builds the tracker around inner on the C runtime heap with the given table sizes and runs its
// start-up step; returns it, or inner when `enabled` is false or no room can be had.
Allocator* InstallAllocationTracker(Allocator* inner, bool enabled,
                                    const TrackingTableSizes& sizes = {});

}  // namespace keel
