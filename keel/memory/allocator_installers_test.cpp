#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "keel/memory/internal/allocator_slot.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

TEST(AllocatorInstallersTest, StoringPutsTheAllocatorInTheSlotAsItStands) {
  MemoryFree(MemoryAlloc(1));  // the process allocator exists
  internal::GlobalAllocatorSlot slot(nullptr);
  LockedAllocator locked(GetGlobalAllocator());
  slot.Store(&locked);
  EXPECT_EQ(slot.Get(), &locked);
  void* block = slot.Alloc(32, 0);
  EXPECT_NE(block, nullptr);
  slot.Free(block);
}

TEST(AllocatorInstallersTest, TheHeldProxyKeepsOtherThreadsWaitingUntilReleased) {
  MemoryFree(MemoryAlloc(1));  // the process allocator exists
  internal::GlobalAllocatorSlot slot(nullptr);
  LockedAllocator locked(GetGlobalAllocator());
  locked.InstallHeld(slot);
  EXPECT_EQ(slot.Get(), &locked);
  EXPECT_EQ(locked.HolderThread(), CurrentThreadId());
  // The holder may still allocate: the lock is its own.
  slot.Free(slot.Alloc(16, 0));
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread other([&] {
    started = true;
    void* block = slot.Alloc(16, 0);
    done = true;
    slot.Free(block);
  });
  while (!started) std::this_thread::yield();
  // However long the other thread runs, it cannot get past the held lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  locked.ReleaseHeld();
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(locked.HolderThread(), 0u);
}

}  // namespace
}  // namespace keel
