/*
 * Exercises thread-local slots from several threads at once: separate values per thread, the
 * destructor at thread exit, distinct numbers under concurrent allocation, and rejection of
 * invalid slots. Threads are joined before their results are read and before their slots are
 * freed. A final test covers the cached thread ids.
 */
#include "keel/base/thread_local_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

TEST(ThreadLocalSlotTest, EachThreadSeesItsOwnValue) {
  const uint32 slot = AllocThreadLocalSlot();
  ASSERT_NE(slot, kNoThreadLocalSlot);
  EXPECT_GE(slot, 1u);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  // Only the addresses matter, one per thread; the vector is never resized, so they stay valid.
  std::vector<int> marks(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_EQ(GetThreadLocalValue(slot), nullptr);
      SetThreadLocalValue(slot, &marks[t]);
      for (int i = 0; i < 1000; ++i) {
        if (GetThreadLocalValue(slot) != &marks[t]) ++mismatches;
        std::this_thread::yield();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  FreeThreadLocalSlot(slot);
}

std::atomic<int> g_destroyed{0};
void CountDestroy(void* value) {
  g_destroyed += *static_cast<int*>(value);
}

TEST(ThreadLocalSlotTest, DestructorRunsForEachExitingThreadWithAValue) {
  g_destroyed = 0;
  const uint32 slot = AllocThreadLocalSlot(&CountDestroy);
  int one = 1;
  std::thread withValue([&] { SetThreadLocalValue(slot, &one); });
  std::thread withoutValue([] {});
  // The destructor runs before join returns, so the total is final when read. It adds the
  // pointed-to 1, while the other thread's null value triggers no call. Freeing the slot earlier
  // would lose the count, as deleting a pthread key runs no destructors.
  withValue.join();
  withoutValue.join();
  EXPECT_EQ(g_destroyed.load(), 1);
  FreeThreadLocalSlot(slot);
}

TEST(ThreadLocalSlotTest, SlotsAllocatedConcurrentlyAreDistinct) {
  constexpr int kThreads = 8;
  std::vector<uint32> slots(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { slots[t] = AllocThreadLocalSlot(); });
  }
  for (auto& thread : threads) thread.join();
  for (int a = 0; a < kThreads; ++a) {
    ASSERT_NE(slots[a], kNoThreadLocalSlot);
    for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(slots[a], slots[b]);
  }
  for (uint32 slot : slots) FreeThreadLocalSlot(slot);
}

TEST(ThreadLocalSlotTest, UsingAFreedOrMissingSlotIsACheckedError) {
  ScopedCheckThrows checks;
  const uint32 slot = AllocThreadLocalSlot();
  FreeThreadLocalSlot(slot);
  // The number is still in range, so only the cleared used flag rejects it; the two calls below
  // fail the range test instead.
  EXPECT_THROW(GetThreadLocalValue(slot), CheckFailedError);
  EXPECT_THROW(SetThreadLocalValue(kNoThreadLocalSlot, nullptr), CheckFailedError);
  EXPECT_THROW(GetThreadLocalValue(0), CheckFailedError);
}

TEST(ThreadIdTest, CachedPerThreadAndDistinct) {
  const uint32 mine = CurrentThreadId();
  EXPECT_EQ(mine, CurrentThreadId());
  uint32 other = 0;
  std::thread thread([&] { other = CurrentThreadId(); });
  thread.join();
  EXPECT_NE(other, 0u);
  // The ids must differ because this thread is still alive while the other one runs.
  EXPECT_NE(other, mine);
  EXPECT_GE(ProcessorCount(), 1);
}

}  // namespace
}  // namespace keel
