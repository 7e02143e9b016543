/*
 * Exercises the platform event on its own, then the pool that recycles such events, and last the
 * scoped holders that borrow from the pool. The pool is reached through static calls, so its lists
 * and its closed state carry over from one case to the next. Cases therefore give back what they
 * acquire, and those that close the pool reopen it before they end. Reuse is shown by comparing
 * the platform event's address, taken through Event() before a release, with that of the next
 * acquire.
 */
#include "keel/base/sync_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {
namespace {

TEST(SyncEventTest, ManualEventsStaySignalledAutoEventsPassOneWait) {
  std::unique_ptr<SyncEvent> manual(CreateSyncEvent(true));
  std::unique_ptr<SyncEvent> automatic(CreateSyncEvent(false));
  EXPECT_TRUE(manual->IsManualReset());
  EXPECT_FALSE(automatic->IsManualReset());
  EXPECT_FALSE(manual->Wait(0));
  manual->Trigger();
  EXPECT_TRUE(manual->Wait(0));
  // The first wait left the flag set: only an auto-reset event clears it on the way out.
  EXPECT_TRUE(manual->Wait(10));
  manual->Reset();
  EXPECT_FALSE(manual->Wait(0));
  automatic->Trigger();  // nobody waits yet: the signal waits for the first wait
  EXPECT_TRUE(automatic->Wait(0));
  EXPECT_FALSE(automatic->Wait(0));
  // A reset discards a trigger that no wait has used up yet.
  automatic->Trigger();
  automatic->Reset();
  EXPECT_FALSE(automatic->Wait(0));
}

TEST(SyncEventTest, TimedWaitsTimeOutAndTriggersWakeWaitersOnOtherThreads) {
  std::unique_ptr<SyncEvent> automatic(CreateSyncEvent(false));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(automatic->Wait(5));
  // The start is read before the wait begins, so the measured span covers the full 5 ms; a
  // spurious wakeup cannot shorten it, because the wait checks the flag again.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));

  // A trigger from another thread ends a wait without limit; a manual event ends every wait.
  std::thread waiter([&] { EXPECT_TRUE(automatic->Wait(SyncEvent::kWaitForever)); });
  // Either order works: if the trigger comes before the thread reaches Wait, the flag stays set
  // and that wait returns at once.
  automatic->Trigger();
  waiter.join();
  std::unique_ptr<SyncEvent> manual(CreateSyncEvent(true));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (manual->Wait(SyncEvent::kWaitForever)) ++released;
    });
  }
  // One trigger is enough for three threads, even those not yet waiting, since nothing resets the
  // event.
  manual->Trigger();
  for (auto& each : waiters) each.join();
  EXPECT_EQ(released.load(), 3);
}

TEST(SyncEventPoolTest, ReleasedEventsComeBackResetAndEachKindHasItsOwnList) {
  SyncEventHandle* manual = SyncEventPool::Acquire(true);
  ASSERT_NE(manual, nullptr);
  SyncEvent* platformEvent = manual->Event();
  manual->Trigger();
  SyncEventPool::Release(manual);
  // Only the manual list holds it: an auto-reset acquire never gets a manual event.
  SyncEventHandle* automatic = SyncEventPool::Acquire(false);
  EXPECT_FALSE(automatic->IsManualReset());
  EXPECT_NE(automatic->Event(), platformEvent);
  SyncEventHandle* again = SyncEventPool::Acquire(true);
  // Relies on the list handing out the event released last, whatever earlier cases left in it.
  EXPECT_EQ(again->Event(), platformEvent);
  EXPECT_TRUE(again->IsManualReset());
  EXPECT_FALSE(again->Wait(0));  // reset on release
  SyncEventPool::Release(again);
  SyncEventPool::Release(automatic);
  SyncEventPool::Release(nullptr);
}

TEST(PooledEventHolderTest, ModeOneHoldsAManualEventOthersAnAutoEventEachBackToItsPool) {
  struct Case {
    int32 mode;
    bool manual;
  };
  // Modes 2 and -1 show that the mode is compared with 1, not taken as true when nonzero.
  for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.mode);
    SyncEvent* held = nullptr;
    {
      PooledEventHolder holder(c.mode);
      ASSERT_NE(holder.Get(), nullptr);
      EXPECT_EQ(holder.Get()->IsManualReset(), c.manual);
      // Kept past the holder's end only to compare addresses.
      held = holder.Get()->Event();
      holder.Get()->Trigger();
    }
    SyncEventHandle* again = SyncEventPool::Acquire(c.manual);
    EXPECT_EQ(again->Event(), held);
    EXPECT_FALSE(again->Wait(0));
    SyncEventPool::Release(again);
  }
}

TEST(SyncEventPoolTest, AutoResetReleaseRefusesNullAndManualHandles) {
  ScopedCheckThrows throws;
  EXPECT_THROW(SyncEventPool::ReleaseAutoReset(nullptr), CheckFailedError);
  SyncEventHandle* manual = SyncEventPool::Acquire(true);
  EXPECT_THROW(SyncEventPool::ReleaseAutoReset(manual), CheckFailedError);
  // The refused release did not take the handle, so it still has to go back.
  SyncEventPool::Release(manual);
}

// The list is local, so the pool's own lists are untouched; it takes platform events of both
// kinds.
TEST(SyncEventPoolTest, DestroyAllEmptiesAList) {
  LockFreeLinkList list;
  list.Push(CreateSyncEvent(false));
  list.Push(CreateSyncEvent(true));
  SyncEventPool::DestroyAll(&list);
  EXPECT_EQ(list.PopIndex(), 0u);
}

TEST(SyncEventPoolTest, TrimDeletesTheIdleEventsOfBothKindsAndThePoolGoesOn) {
  SyncEventHandle* held = SyncEventPool::Acquire(true);
  // The second manual round can reuse the event of the first, so this leaves at least one idle
  // event of each kind, not necessarily three.
  for (const bool manual : {true, false, true}) SyncEventPool::Release(SyncEventPool::Acquire(manual));
  SyncEventPool::Trim();
  EXPECT_EQ(SyncEventPool::ManualResetList().PopIndex(), 0u);
  EXPECT_EQ(SyncEventPool::AutoResetList().PopIndex(), 0u);
  // An event handed out before the trim stays usable, and new ones are made on demand.
  held->Trigger();
  EXPECT_TRUE(held->Wait(0));
  SyncEventPool::Release(held);
  SyncEventHandle* fresh = SyncEventPool::Acquire(false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsManualReset());
  SyncEventPool::Release(fresh);
}

// The library's stop closes the pool: what is given back afterwards is deleted, not kept for
// a start that may never come; a new start reopens it.
TEST(SyncEventPoolTest, AClosedPoolDeletesWhatIsGivenBackUntilItIsReopened) {
  SyncEventHandle* held = SyncEventPool::Acquire(true);
  SyncEventPool::Release(SyncEventPool::Acquire(false));
  // A lower bound, as earlier cases may have left idle events behind.
  EXPECT_GE(SyncEventPool::IdleEventCount(), 1);
  SyncEventPool::Close();
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);
  SyncEventPool::Release(held);
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);
  SyncEventHandle* fresh = SyncEventPool::Acquire(false);
  ASSERT_NE(fresh, nullptr);
  fresh->Trigger();
  EXPECT_TRUE(fresh->Wait(0));
  SyncEventPool::ReleaseAutoReset(fresh);
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);

  SyncEventPool::Reopen();
  SyncEventHandle* pooled = SyncEventPool::Acquire(true);
  SyncEvent* platformEvent = pooled->Event();
  SyncEventPool::Release(pooled);
  // An exact count is possible here because the pool was empty when it reopened.
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 1);
  SyncEventHandle* again = SyncEventPool::Acquire(true);
  EXPECT_EQ(again->Event(), platformEvent);
  SyncEventPool::Release(again);
}

// Threads that keep giving events back while the pool closes leave none in it: a release that
// pushed after the close drained its list drains it again.
TEST(SyncEventPoolTest, ReleasesRacingTheCloseLeaveNoEventInThePool) {
  std::atomic<bool> closed{false};
  std::atomic<int> afterClose{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (afterClose.load() < 400) {
        // Read before the acquire, so a counted round lies wholly after Close returned; read
        // afterwards, it could count rounds that overlapped the close.
        const bool sawClosed = closed.load();
        // Threads 0 and 2 use manual events, 1 and 3 auto-reset ones, so both lists race with the
        // close.
        SyncEventPool::Release(SyncEventPool::Acquire(t % 2 == 0));
        if (sawClosed) afterClose.fetch_add(1);
      }
    });
  }
  SyncEventPool::Close();
  closed.store(true);
  // The counts below mean something only once no release is still running.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);
  EXPECT_EQ(SyncEventPool::ManualResetList().PopIndex(), 0u);
  EXPECT_EQ(SyncEventPool::AutoResetList().PopIndex(), 0u);
  SyncEventPool::Reopen();
}

TEST(ScopedWaitEventTest, EndsOnlyAfterTheTriggerAndPollGivesTheEventBackOnce) {
  std::atomic<bool> triggered{false};
  // Declared outside the block so that the thread object outlives the waiter, whose destructor has
  // to do the waiting instead of a join.
  std::thread trigger;
  {
    ScopedWaitEvent waiter;
    ASSERT_NE(waiter.Get(), nullptr);
    EXPECT_FALSE(waiter.Get()->IsManualReset());
    trigger = std::thread([&, event = waiter.Get()->Event()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Set before the trigger: if the destructor returned without waiting for it, the check after
      // the block would most likely still see false.
      triggered = true;
      event->Trigger();  // the platform event stays alive in the pool
    });
  }
  EXPECT_TRUE(triggered.load());
  trigger.join();

  ScopedWaitEvent polled;
  EXPECT_FALSE(polled.Poll());
  // The failed poll kept the event, so Get() is still usable here.
  polled.Get()->Trigger();
  EXPECT_TRUE(polled.Poll());
  EXPECT_EQ(polled.Get(), nullptr);
  EXPECT_TRUE(polled.Poll());  // already given back: nothing changes
}

}  // namespace
}  // namespace keel
