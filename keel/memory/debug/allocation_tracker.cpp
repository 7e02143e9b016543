/*
 * Wraps an allocator and records its blocks with the call stacks that allocated and freed them,
 * stopping the program when a release or a new address contradicts the records. AllocatorProxy
 * forwards the operations: it captures a stack, takes lock_, calls the inner allocator and passes
 * the outcome to the Record hooks, which AllocationTracker fills in with its tables of live and
 * freed blocks. A per-thread depth marks work done inside the proxy, and calls made meanwhile go
 * straight to the inner allocator, unrecorded.
 */
#include "keel/memory/debug/allocation_tracker.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/per_thread_singleton.h"
#include "keel/base/stack_trace.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/base/thread_local_slot.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/multiline_log.h"
#include "keel/memory/crt_heap.h"
#include "keel/memory/memory_front_end.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// Entries 0 and 1 of a capture are the capture and the proxy operation itself.
constexpr int32 kDroppedFrames = 2;
// Has room for the dropped entries too, so that kTrackedFrames entries are left once they are
// skipped.
constexpr int32 kCapturedFrames = kTrackedFrames + kDroppedFrames;
constexpr uint64 kStackTextBytes = 16384;
// Each frame line ends with a line break.
constexpr const char* kFrameSeparator = "\n";

// The text a stack is printed into: one per thread that prints, made at its first print and
// freed as the thread ends. It lives on the C runtime heap, so neither the tracker nor the
// global allocator it watches ever sees it, and out of the thread-local storage, which a
// library loaded at run time must keep small.
struct StackText {
  static void* operator new(std::size_t size) {
    void* block = CrtMalloc(size);
    KEEL_CHECK_MSG(block != nullptr, "no room for a call stack's text");
    return block;
  }
  static void operator delete(void* block) { CrtFree(block); }
  static char* OfThisThread() { return PerThreadSingleton<StackText>::Get().text; }

  char text[kStackTextBytes];
};

// True when command's first word is word (case ignored); *rest is what follows it.
bool MatchCommandWord(const char16* command, const char16* word, const char16** rest) {
  const char16* at = command;
  while (*at == u' ' || *at == u'\t') ++at;
  const uint64 length = TextLength(word);
  if (StringCompareNoCaseN(at, word, length) != 0) return false;
  // Reading at[length] is within the text because the compare has just matched length characters.
  // The character must end the word, so "mem.DoubleFreeTest2" does not match "mem.DoubleFreeTest".
  const char16 after = at[length];
  if (after != 0 && after != u' ' && after != u'\t') return false;
  *rest = at + length;
  return true;
}

}  // namespace

// Compares the hash first, then the frames up to a shared zero, which ends both stacks. The id is
// left out, so a probe with id -1 can match a stored key.
bool CallStackKey::operator==(const CallStackKey& other) const {
  if (hash != other.hash) return false;
  for (int32 i = 0; i < kTrackedFrames; ++i) {
    if (frames[i] != other.frames[i]) return false;
    if (frames[i] == 0) return true;
  }
  return true;
}

// --- AllocatorProxy ---------------------------------------------------------------------------

AllocatorProxy::AllocatorProxy(Allocator* inner, const TrackingTableSizes& sizes)
    : ForwardingAllocator(inner), sizes_(sizes), reentrancySlot_(AllocThreadLocalSlot()) {
  KEEL_CHECK_MSG(inner != nullptr, "a tracking proxy needs an allocator to wrap");
  SetThreadLocalValue(reentrancySlot_, nullptr);
}

AllocatorProxy::~AllocatorProxy() {
  for (std::atomic<CallStackRecord*>& chunk : chunks_) {
    // The chunks came from inner_, so they go back to it, and it must still be alive here.
    if (CallStackRecord* records = chunk.load()) inner_->Free(records);
  }
}

void AllocatorProxy::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  EnterReentrancy();
  // Reserved inside the reentrancy mark, so that memory the index asks for is not itself recorded
  // if the request comes back to this proxy.
  stackIndex_.Reserve(sizes_.callStacks);
  LeaveReentrancy();
}

bool AllocatorProxy::IsReentrant() { return GetThreadLocalValue(reentrancySlot_) != nullptr; }

// The slot holds a count stored as a pointer, with null as 0. Nested marks therefore work: two
// enters make 2, and after one leave the thread is still reentrant at 1. Every enter needs its
// leave on the same thread.
void AllocatorProxy::EnterReentrancy() {
  auto depth = reinterpret_cast<uintptr_t>(GetThreadLocalValue(reentrancySlot_));
  SetThreadLocalValue(reentrancySlot_, reinterpret_cast<void*>(depth + 1));
}

void AllocatorProxy::LeaveReentrancy() {
  auto depth = reinterpret_cast<uintptr_t>(GetThreadLocalValue(reentrancySlot_));
  SetThreadLocalValue(reentrancySlot_, reinterpret_cast<void*>(depth - 1));
}

// The base hooks do nothing; a derived class overrides them to keep records. The operations below
// call them with lock_ held.
void AllocatorProxy::RecordAllocation(void*, uint64, int32) {}
void AllocatorProxy::RecordFree(void*, uint64, int32) {}
void AllocatorProxy::BeforeRelease(void*) {}
void AllocatorProxy::RecordResize(void*, uint64) {}

void AllocatorProxy::RecordReallocation(void* oldBlock, void* newBlock, uint64 newSize,
                                        uint64 oldSize, uint64 requestedSize, int32 callStackId) {
  if (oldBlock == nullptr) {
    RecordAllocation(newBlock, newSize, callStackId);
    return;
  }
  if (newBlock == oldBlock) {
    // The block stayed where it was, so its record stays live and only the size changes.
    RecordResize(oldBlock, newSize);
    return;
  }
  // Null for a non-zero size is a failure: the old block is still the caller's.
  if (newBlock == nullptr && requestedSize != 0) return;
  // A move counts as a free and an allocation under the same stack id. Size 0 with a null result
  // is the free alone.
  RecordFree(oldBlock, oldSize, callStackId);
  if (newBlock != nullptr) RecordAllocation(newBlock, newSize, callStackId);
}

void* AllocatorProxy::Allocate(uint64 size, uint32 alignment) {
  return AllocateRecorded(size, alignment, false);
}

void* AllocatorProxy::TryAllocate(uint64 size, uint32 alignment) {
  return AllocateRecorded(size, alignment, true);
}

void* AllocatorProxy::AllocateRecorded(uint64 size, uint32 alignment, bool trying) {
  if (IsReentrant()) {
    return trying ? inner_->TryAllocate(size, alignment) : inner_->Allocate(size, alignment);
  }
  EnterReentrancy();
  // Read before the capture, so that a ResetCallStacks between here and the lock shows as a
  // changed generation. Read afterwards, it could match although the id belongs to the cleared
  // set.
  const uint32 generation = stackGeneration_.load(std::memory_order_acquire);
  int32 id = CaptureCallStack();
  void* block = nullptr;
  {
    ScopedLock hold(lock_);
    id = CurrentId(id, generation);
    // The block is obtained and recorded under one hold of lock_, so another thread cannot free it
    // through the proxy before its record exists.
    block = trying ? inner_->TryAllocate(size, alignment) : inner_->Allocate(size, alignment);
    uint64 recorded = size;
    // Prefers the size the inner allocator reports, since the free compares against that. If it
    // rounds 100 bytes up to 112, recording 100 would make a correct free look like a size
    // mismatch.
    if (block != nullptr && !inner_->BlockSizeOf(block, &recorded)) recorded = size;
    RecordAllocation(block, recorded, id);
  }
  LeaveReentrancy();
  return block;
}

void AllocatorProxy::Free(void* block) {
  if (block == nullptr || IsReentrant()) {
    inner_->Free(block);
    return;
  }
  EnterReentrancy();
  const uint32 generation = stackGeneration_.load(std::memory_order_acquire);
  int32 id = CaptureCallStack();
  {
    ScopedLock hold(lock_);
    id = CurrentId(id, generation);
    // Runs before the inner free, so a double free is reported while the inner allocator has not
    // yet been handed the block again.
    BeforeRelease(block);
    uint64 oldSize = 0;
    // The size must be asked for while the block is still allocated; 0 stands for a size the
    // allocator cannot tell.
    if (!inner_->BlockSizeOf(block, &oldSize)) oldSize = 0;
    // Freed and recorded under the same lock: otherwise another thread could be given this address
    // and find it still listed as live.
    inner_->Free(block);
    RecordFree(block, oldSize, id);
  }
  LeaveReentrancy();
}

void* AllocatorProxy::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  if (IsReentrant()) return inner_->Reallocate(block, newSize, alignment);
  EnterReentrancy();
  const uint32 generation = stackGeneration_.load(std::memory_order_acquire);
  int32 id = CaptureCallStack();
  void* result = nullptr;
  {
    ScopedLock hold(lock_);
    id = CurrentId(id, generation);
    if (block != nullptr) BeforeRelease(block);
    // Both the check above and the old size come before the inner call, which may release the old
    // block.
    uint64 oldSize = 0;
    if (block == nullptr || !inner_->BlockSizeOf(block, &oldSize)) oldSize = 0;
    result = inner_->Reallocate(block, newSize, alignment);
    uint64 recorded = newSize;
    if (result != nullptr && !inner_->BlockSizeOf(result, &recorded)) recorded = newSize;
    RecordReallocation(block, result, recorded, oldSize, newSize, id);
  }
  LeaveReentrancy();
  return result;
}

CallStackRecord* AllocatorProxy::RecordSlot(int32 callStackId) const {
  // The acquire load pairs with the release store in CaptureCallStack. Chunks are not moved once
  // allocated, so pointers to their records stay valid as more stacks arrive.
  CallStackRecord* chunk = chunks_[callStackId / kChunkRecords].load(std::memory_order_acquire);
  return chunk + callStackId % kChunkRecords;
}

const CallStackRecord& AllocatorProxy::CallStack(int32 callStackId) const {
  KEEL_CHECK_MSG(callStackId >= 0 && callStackId < CallStackCount(),
                 "a call-stack id out of range");
  return *RecordSlot(callStackId);
}

// Returns the id of the current stack, adding it if it is new. A known stack needs just the shared
// lock; a new one takes the write lock, fills the next record and then indexes it.
int32 AllocatorProxy::CaptureCallStack() {
  uint64 captured[kCapturedFrames] = {};
  uint32 hash = 0;
  CaptureCallStackWithHash(captured, kCapturedFrames, &hash);
  const uint64* frames = captured + kDroppedFrames;
  const CallStackKey probe{hash, frames, -1};
  {
    ScopedReadLock hold(stackLock_);
    const int32 found = stackIndex_.LookupId(probe);
    if (found != -1) return stackIndex_[found].callStackId;
  }
  ScopedWriteLock hold(stackLock_);
  const int32 id = stackCount_.load(std::memory_order_relaxed);
  const int32 chunkIndex = id / kChunkRecords;
  // Every chunk in use: the newest stack shares the last record (the report may be wrong, the
  // tracking of blocks is not).
  if (chunkIndex >= kMaxChunks) return id - 1;
  // A reset leaves the chunks in place, so the ids that start again from 0 reuse them.
  if (chunks_[chunkIndex].load(std::memory_order_relaxed) == nullptr) {
    auto* records =
        static_cast<CallStackRecord*>(inner_->Allocate(sizeof(CallStackRecord) * kChunkRecords, 0));
    chunks_[chunkIndex].store(records, std::memory_order_release);
  }
  CallStackRecord* record = RecordSlot(id);
  std::memcpy(record->frames, frames, sizeof(record->frames));
  // Full depth unless a zero frame is found: frames a, b, 0 give a depth of 2.
  record->depth = kTrackedFrames;
  for (int32 i = 0; i < kTrackedFrames; ++i) {
    if (record->frames[i] == 0) {
      record->depth = i;
      break;
    }
  }
  stackCount_.store(id + 1, std::memory_order_release);
  // The key points at the frames in the record, not at the local array, which is gone after the
  // return.
  stackIndex_.Add(CallStackKey{hash, record->frames, id});
  return id;
}

// Forgets the stacks but keeps their chunks. Raising the generation lets operations that captured
// an id before the reset notice it once they hold lock_.
void AllocatorProxy::ResetCallStacks() {
  ScopedWriteLock hold(stackLock_);
  stackIndex_.Reset();
  stackCount_.store(0, std::memory_order_release);
  stackGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

void AllocatorProxy::PrintCallStack(int32 callStackId) {
  if (callStackId < 0) return;  // a stack forgotten by a reset: nothing to show
  // The conversion below allocates through the global allocator, which may be this proxy; the mark
  // keeps that buffer out of the records.
  EnterReentrancy();
  char* text = StackText::OfThisThread();
  text[0] = 0;
  const CallStackRecord& record = CallStack(callStackId);
  for (int32 i = 0; i < kTrackedFrames && record.frames[i] != 0; ++i) {
    const uint64 used = std::strlen(text);
    ProgramCounterToText(i, record.frames[i], text + used, kStackTextBytes - used);
    const uint64 after = std::strlen(text);
    // The bound counts the characters that may be added and leaves one for the terminator: after
    // 100 characters it is 16283.
    std::strncat(text, kFrameSeparator, kStackTextBytes - 1 - after);
  }
  const int32 length = static_cast<int32>(std::strlen(text));
  // A null block makes MemoryRealloc allocate, and size 0 further down frees the buffer again.
  // Without memory the stack is not logged, but the flush still happens.
  auto* wide =
      static_cast<char16*>(MemoryRealloc(nullptr, (uint64(length) + 1) * sizeof(char16), 0));
  if (wide != nullptr) {
    NarrowToWideCopy(wide, length + 1, reinterpret_cast<const uint8*>(text), length, u'?');
    wide[length] = 0;
    LogMultilineText(&AssertionLog.name, __FILE__, __LINE__, u"Allocation call stack:", wide,
                     kLogLevelError);
    MemoryRealloc(wide, 0, 0);
  }
  // Callers often stop the program right after printing, so the text must leave the log's buffers
  // now.
  GetMainLogOutput().Flush();
  LeaveReentrancy();
}

// --- AllocationTracker ------------------------------------------------------------------------

std::atomic<void*> AllocationTracker::WatchedPointer{nullptr};
std::atomic<bool> TrackAllocationsAtStart{false};

void AllocationTracker::Initialize() {
  // Tested here as well as in the base, whose call sets the flag; without this a second call would
  // reserve the tables again.
  if (initialized_) return;
  AllocatorProxy::Initialize();
  EnterReentrancy();
  freedBlocks_.Reserve(sizes_.freedBlocks);
  liveBlocks_.Reserve(sizes_.liveBlocks);
  LeaveReentrancy();
}

bool AllocationTracker::HandleCommand(void* context, const char16* command, LogDevice* out) {
  const char16* rest = nullptr;
  if (!MatchCommandWord(command, u"mem.DoubleFreeTest", &rest)) {
    return inner_->HandleCommand(context, command, out);
  }
  // Frees one block twice on purpose, to show the double-free report when the tracker stands
  // behind the global allocator.
  void* block = MemoryAlloc(128, 0);
  MemoryFree(block);
  MemoryFree(block);
  return true;
}

int32 AllocationTracker::LiveCount() {
  ScopedLock hold(lock_);
  return liveBlocks_.Count();
}

bool AllocationTracker::IsLive(void* block) {
  ScopedLock hold(lock_);
  return liveBlocks_.Find(block) != nullptr;
}

bool AllocationTracker::LiveRecord(void* block, TrackedBlock* out) {
  ScopedLock hold(lock_);
  const TrackedBlock* found = liveBlocks_.Find(block);
  // Copied out under the lock, because a pointer into the table could go stale once other threads
  // change it.
  if (found != nullptr) *out = *found;
  return found != nullptr;
}

void AllocationTracker::Stop(const char* why) {
  // The failed-check break: a trap under a debugger, otherwise the report and the end.
  CheckFailed(__FILE__, __LINE__, "allocation tracking", why);
}

void AllocationTracker::RecordAllocation(void* block, uint64 size, int32 callStackId) {
  // A failed allocation leaves no record.
  if (block == nullptr) return;
  if (liveBlocks_.Find(block) != nullptr) CheckPointer(block);
  liveBlocks_.Add(block, TrackedBlock{size, callStackId});
}

void AllocationTracker::RecordResize(void* block, uint64 newSize) {
  // The call-stack id is kept, so a report still shows where the block was first allocated.
  if (TrackedBlock* live = liveBlocks_.Find(block)) live->size = newSize;
}

void AllocationTracker::BeforeRelease(void* block) {
  if (liveBlocks_.Find(block) != nullptr) return;
  // The stack kept with a freed block is that of its free, so this shows who released it first. An
  // address without a record was not seen by the tracker, and nothing is printed.
  if (const TrackedBlock* earlier = freedBlocks_.Find(block)) PrintCallStack(earlier->callStackId);
  Stop("a block is freed that is not live (a double free or an unknown address)");
}

void AllocationTracker::RecordFree(void* block, uint64 size, int32 callStackId) {
  TrackedBlock live{};
  if (!liveBlocks_.RemoveAndCopyOut(block, live)) {
    if (const TrackedBlock* earlier = freedBlocks_.Find(block))
      PrintCallStack(earlier->callStackId);
    Stop("a block is freed that is not live (a double free or an unknown address)");
  }
  // Size 0 means that the inner allocator could not tell, so there is nothing to compare.
  if (size != 0 && size != live.size) Stop("a freed block's size differs from its recorded size");
  freedBlocks_.Add(block, TrackedBlock{size, callStackId});
}

// Reached when a new block's address is already in the live table. It prints the stack of the
// allocation still on record, then those of earlier frees that touch the address, and stops.
void AllocationTracker::CheckPointer(void* block) {
  EnterReentrancy();
  ScopedLock hold(lock_);
  TrackedBlock record{};
  if (void* watched = WatchedPointer.load()) {
    if (!liveBlocks_.RemoveAndCopyOut(watched, record)) {
      if (const TrackedBlock* earlier = freedBlocks_.Find(watched)) {
        PrintCallStack(earlier->callStackId);
      }
      Stop("the watched pointer is not live");
    }
  }
  if (!liveBlocks_.RemoveAndCopyOut(block, record)) {
    if (const TrackedBlock* earlier = freedBlocks_.Find(block))
      PrintCallStack(earlier->callStackId);
    Stop("an address handed out again is not live");
  }
  // Live: the allocator handed out a block it still owes someone. Explain what is known.
  PrintCallStack(record.callStackId);
  if (const TrackedBlock* earlier = freedBlocks_.Find(block)) PrintCallStack(earlier->callStackId);
  // Looks for a freed block that contained this address, not just one that began there. A freed
  // block at 0x1000 of 256 bytes covers 0x1040 but not 0x1100. The first match ends the scan.
  for (const auto& entry : freedBlocks_) {
    auto* start = static_cast<uint8*>(entry.key);
    if (static_cast<uint8*>(block) >= start &&
        static_cast<uint8*>(block) < start + entry.value.size) {
      PrintCallStack(entry.value.callStackId);
      break;
    }
  }
  Stop("the allocator handed out an address that is still live");
}

// The caller must go on with the returned allocator: it is inner itself when tracking is off, and
// otherwise the tracker, with its tables already reserved.
Allocator* InstallAllocationTracker(Allocator* inner, bool enabled,
                                    const TrackingTableSizes& sizes) {
  if (!enabled) return inner;
  auto* tracker = new AllocationTracker(inner, sizes);
  if (tracker == nullptr) return inner;
  tracker->Initialize();
  return tracker;
}

}  // namespace keel
