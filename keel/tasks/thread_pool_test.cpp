/*
 * Exercises ThreadPool with small work items that count how often they ran and were abandoned.
 * Items made to hold occupy pool threads, which pins what is still queued while a test looks at
 * ordering, take-back or destruction. A test waits for the start of a held item before it relies
 * on that, and releases it so that the pool can finish destroying. Further tests cover checked
 * misuse, adds racing a destroy, the global pool pointer and a work item that throws.
 */
#include "keel/tasks/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/base/sync_event.h"

namespace keel {
namespace {

// Counts what the pool did with it; a held item waits inside DoWork until released.
class CountingWork final : public QueuedWork {
 public:
  explicit CountingWork(bool hold = false)
      : hold_(hold), release_(CreateSyncEvent(true)), started_(CreateSyncEvent(true)) {}

  void DoWork() override {
    if (order != nullptr) {
      std::lock_guard<std::mutex> guard(*orderLock);
      order->push_back(this);
    }
    ran.fetch_add(1);
    // Triggered after the counting and the order entry, so a test that has waited for the start
    // finds both in place, even while a held item is still inside DoWork.
    started_->Trigger();
    if (hold_) release_->Wait();
  }
  void Abandon() override { abandoned.fetch_add(1); }

  void Release() { release_->Trigger(); }
  bool WaitUntilStarted() { return started_->Wait(5000); }

  std::atomic<int> ran{0};
  std::atomic<int> abandoned{0};
  // DoWork tests only this pointer before it locks orderLock, so set both, and before the item is
  // queued.
  std::vector<CountingWork*>* order = nullptr;
  std::mutex* orderLock = nullptr;

 private:
  const bool hold_;
  std::unique_ptr<SyncEvent> release_;
  std::unique_ptr<SyncEvent> started_;
};

TEST(ThreadPoolTest, QueuedWorkStartsInTheOrderItWasQueued) {
  ThreadPool pool;
  ASSERT_TRUE(pool.Create(2));
  CountingWork busyA(true);
  CountingWork busyB(true);
  pool.AddQueuedWork(&busyA);
  pool.AddQueuedWork(&busyB);
  ASSERT_TRUE(busyA.WaitUntilStarted());
  ASSERT_TRUE(busyB.WaitUntilStarted());

  std::vector<CountingWork*> order;
  std::mutex orderLock;
  std::vector<std::unique_ptr<CountingWork>> queued;
  for (int i = 0; i < 6; ++i) {
    queued.push_back(std::make_unique<CountingWork>());
    queued.back()->order = &order;
    queued.back()->orderLock = &orderLock;
    pool.AddQueuedWork(queued.back().get());
  }
  // One thread comes free and takes the queue oldest first while the other stays busy.
  busyA.Release();
  // Waiting for the last item is enough: a single thread takes the queue, so items 0 to 4 have
  // made their entries before item 5 starts.
  queued.back()->WaitUntilStarted();
  ASSERT_EQ(order.size(), queued.size());
  for (size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(order[i], queued[i].get()) << i;
  busyB.Release();
  pool.Destroy();
  for (auto& work : queued) {
    EXPECT_EQ(work->ran.load(), 1);
    EXPECT_EQ(work->abandoned.load(), 0);
  }
}

TEST(ThreadPoolTest, APoolThatWasNeverCreatedIsDestroyedWithoutAWord) {
  ThreadPool* pool = ThreadPool::CreateObject();
  ASSERT_NE(pool, nullptr);
  pool->Destroy();
  delete pool;
  ThreadPool local;  // its destructor destroys it again
}

TEST(ThreadPoolTest, DestroyAbandonsQueuedItemsWhichNeverRun) {
  auto pool = std::make_unique<ThreadPool>();
  ASSERT_TRUE(pool->Create(1));
  CountingWork busy(true);
  pool->AddQueuedWork(&busy);
  ASSERT_TRUE(busy.WaitUntilStarted());
  CountingWork queued[3];
  for (CountingWork& work : queued) pool->AddQueuedWork(&work);

  // Destroy does not return while busy is held, so it runs on its own thread and leaves this one
  // to look at the pool in its stopping state.
  std::thread destroyer([&pool] { pool->Destroy(); });
  // Destroy abandons the queue first, then waits for the busy thread.
  for (CountingWork& work : queued) {
    while (work.abandoned.load() == 0) SleepSeconds(0.0f);
  }
  EXPECT_FALSE(pool->TakeBack(&queued[0]));  // stopping: nothing comes back
  CountingWork late;
  pool->AddQueuedWork(&late);  // stopping: abandoned at once
  // Read without a wait: the abandoning has to happen inside AddQueuedWork.
  EXPECT_EQ(late.abandoned.load(), 1);
  busy.Release();
  destroyer.join();
  for (CountingWork& work : queued) {
    EXPECT_EQ(work.ran.load(), 0);
    EXPECT_EQ(work.abandoned.load(), 1);
  }
  EXPECT_EQ(busy.ran.load(), 1);
  EXPECT_EQ(busy.abandoned.load(), 0);
  CountingWork afterwards;
  pool->AddQueuedWork(&afterwards);  // a destroyed pool abandons too
  EXPECT_EQ(afterwards.abandoned.load(), 1);
}

TEST(ThreadPoolTest, TakeBackRemovesOnlyWorkThatIsStillQueued) {
  ThreadPool pool;
  ASSERT_TRUE(pool.Create(1));
  CountingWork busy(true);
  pool.AddQueuedWork(&busy);
  ASSERT_TRUE(busy.WaitUntilStarted());
  CountingWork first;
  CountingWork second;
  pool.AddQueuedWork(&first);
  pool.AddQueuedWork(&second);
  EXPECT_TRUE(pool.TakeBack(&first));
  EXPECT_FALSE(pool.TakeBack(&first));
  EXPECT_FALSE(pool.TakeBack(&busy));  // running, not queued
  busy.Release();
  // Without this wait Destroy could find second still queued and abandon it, and the run count
  // below would be 0.
  second.WaitUntilStarted();
  pool.Destroy();
  EXPECT_EQ(first.ran.load() + first.abandoned.load(), 0);  // it belongs to the caller again
  EXPECT_EQ(second.ran.load(), 1);
}

TEST(ThreadPoolTest, MisuseIsACheckedError) {
  ScopedCheckThrows throws;
  ThreadPool pool;
  CountingWork work;
  EXPECT_THROW(pool.AddQueuedWork(&work), CheckFailedError);  // never created
  EXPECT_THROW(pool.TakeBack(&work), CheckFailedError);
  ASSERT_TRUE(pool.Create(1));
  EXPECT_THROW(pool.Create(1), CheckFailedError);
  EXPECT_THROW(pool.AddQueuedWork(nullptr), CheckFailedError);
  EXPECT_THROW(pool.TakeBack(nullptr), CheckFailedError);
  pool.Destroy();
  ASSERT_TRUE(pool.Create(2));  // a destroyed pool can be created again
  // The same item that the rejected add was given: a run count of 1 at the end shows that only
  // this add took it.
  pool.AddQueuedWork(&work);
  work.WaitUntilStarted();
  pool.Destroy();
  EXPECT_EQ(work.ran.load(), 1);
}

// Adders race a destroy: every item runs or is abandoned, exactly once.
TEST(ThreadPoolTest, AStopRacingAddsLosesNoWork) {
  constexpr int kAdders = 4;
  constexpr int kItemsPerAdder = 2000;
  for (int round = 0; round < 4; ++round) {
    ThreadPool pool;
    ASSERT_TRUE(pool.Create(3));
    std::vector<std::unique_ptr<CountingWork>> items;
    for (int i = 0; i < kAdders * kItemsPerAdder; ++i) items.push_back(std::make_unique<CountingWork>());
    // A start gate: each adder raises it and waits while it is at most 4; the main thread sees 4
    // and raises it to 5, which lets them all go together.
    std::atomic<int> ready{0};
    std::vector<std::thread> adders;
    for (int a = 0; a < kAdders; ++a) {
      adders.emplace_back([&, a] {
        ++ready;
        while (ready.load() <= kAdders) SleepSeconds(0.0f);
        // Adder a has a range of its own, so no item is added twice: adder 3 takes items 6000 to
        // 7999.
        for (int i = 0; i < kItemsPerAdder; ++i) pool.AddQueuedWork(items[a * kItemsPerAdder + i].get());
      });
    }
    while (ready.load() < kAdders) SleepSeconds(0.0f);
    ++ready;
    for (int spin = 0; spin < round * 200; ++spin) SleepSeconds(0.0f);  // stop at different points
    pool.Destroy();
    // Adders may still be adding after Destroy returns, so the counts are final only once they
    // have joined.
    for (std::thread& adder : adders) adder.join();
    for (auto& item : items) {
      ASSERT_EQ(item->ran.load() + item->abandoned.load(), 1);
    }
  }
}

TEST(ThreadPoolTest, TheGlobalPoolIsWhatWasInstalled) {
  EXPECT_EQ(GlobalThreadPool(), nullptr);
  ThreadPool pool;
  SetGlobalThreadPool(&pool);
  EXPECT_EQ(GlobalThreadPool(), &pool);
  // The pool is a local, so the global pointer must not outlive it.
  SetGlobalThreadPool(nullptr);
}

// A work item that throws ends the process with the exception's text, and the report keeps
// its stack trace on a pool thread of the smallest stack.
TEST(ThreadPoolDeathTest, AWorkItemThatThrowsEndsTheProcessWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class ThrowingWork final : public QueuedWork {
   public:
    void DoWork() override { throw std::runtime_error("thrown by the work"); }
    void Abandon() override {}
  };
  EXPECT_DEATH(
      {
        ThreadPool pool;
        if (pool.Create(1, ThreadPool::kMinimumStackSize)) {
          ThrowingWork work;
          pool.AddQueuedWork(&work);
          // Keeps work and pool alive until the pool thread ends the process; if Create fails the
          // block is left instead, and the death test fails.
          for (;;) std::this_thread::yield();
        }
      },
      "A thread pool's work item threw: thrown by the work\nStack:\n.*PooledThread::Run.*pooled_thread.cpp:[0-9]+\\]");
}

}  // namespace
}  // namespace keel
