/*
 * Forwards allocator operations to inner_, with lock_ held around each call except LateInitialize,
 * so that threads take turns inside it. InstallHeld and ReleaseHeld stretch one hold of that same
 * lock over a longer span: the first publishes the wrapper through a slot with the lock already
 * taken, the second lets the other threads in again and must run on the same thread.
 */
#include "keel/memory/locked_allocator.h"

#include "keel/base/check.h"
#include "keel/base/thread_id.h"

namespace keel {

LockedAllocator::LockedAllocator(Allocator* inner) : inner_(inner) {
  KEEL_CHECK_MSG(inner != nullptr, "a locked allocator needs an allocator inside it");
}

void LockedAllocator::InstallHeld(internal::GlobalAllocatorSlot& slot) {
  // The lock is taken before the store, so a thread that finds this allocator in the slot at once
  // already has to wait.
  lock_.Enter();
  slot.Store(this);
  holderThread_.store(CurrentThreadId(), std::memory_order_release);
}

void LockedAllocator::ReleaseHeld() {
  KEEL_CHECK_MSG(HolderThread() == CurrentThreadId(), "the held allocator lock is not this thread's");
  // Cleared while the lock is still held: after Leave another thread could finish InstallHeld, and
  // this store would then wipe out its id.
  holderThread_.store(0, std::memory_order_release);
  lock_.Leave();
}

bool LockedAllocator::HandleCommand(void* context, const char16* command, LogDevice* out) {
  ScopedLock hold(lock_);
  return inner_->HandleCommand(context, command, out);
}

void* LockedAllocator::Allocate(uint64 size, uint32 alignment) {
  ScopedLock hold(lock_);
  return inner_->Allocate(size, alignment);
}

void* LockedAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  ScopedLock hold(lock_);
  return inner_->Reallocate(block, newSize, alignment);
}

void LockedAllocator::Free(void* block) {
  ScopedLock hold(lock_);
  inner_->Free(block);
}

bool LockedAllocator::BlockSizeOf(void* block, uint64* outSize) {
  ScopedLock hold(lock_);
  return inner_->BlockSizeOf(block, outSize);
}

void LockedAllocator::ReleaseUnused(bool flag) {
  ScopedLock hold(lock_);
  inner_->ReleaseUnused(flag);
}

// The one operation passed on without the lock.
void LockedAllocator::LateInitialize() { inner_->LateInitialize(); }

void LockedAllocator::Update() {
  ScopedLock hold(lock_);
  inner_->Update();
}

void LockedAllocator::CollectStatistics(AllocatorStatistics* statistics) {
  ScopedLock hold(lock_);
  inner_->CollectStatistics(statistics);
}

void LockedAllocator::DumpStatistics(LogDevice* device) {
  ScopedLock hold(lock_);
  inner_->DumpStatistics(device);
}

bool LockedAllocator::CheckHeap() {
  ScopedLock hold(lock_);
  return inner_->CheckHeap();
}

const char16* LockedAllocator::DisplayName() {
  ScopedLock hold(lock_);
  return inner_->DisplayName();
}

}  // namespace keel
