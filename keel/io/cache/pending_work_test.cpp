/*
 * Checks the life of a work holder without any real threads: run in place, queued and taken back,
 * and queued and waited for. The fake pool stores pointers in a vector, and a test calls RunOne
 * when it wants the pool's thread to act, so the order of events is fixed. The item's run counter
 * shows whether work ran once, twice or not at all.
 */
#include "keel/io/cache/pending_work.h"

#include <gtest/gtest.h>

#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

struct CountingItem final : WorkItem {
  void Perform() override { ++runs; }
  int runs = 0;
};

// A pool that only keeps what it is given; the test plays its thread.
class HeldPool final : public WorkPool {
 public:
  void Destroy() override {}
  void AddQueuedWork(QueuedWork* work) override { queued.push_back(work); }
  bool TakeBack(QueuedWork* work) override {
    for (size_t i = 0; i < queued.size(); ++i) {
      if (queued[i] == work) {
        queued.erase(queued.begin() + long(i));
        return true;
      }
    }
    return false;
  }
  void RunOne() {
    QueuedWork* work = queued.front();
    // Removed before DoWork, so TakeBack can't find work that is already running.
    queued.erase(queued.begin());
    work->DoWork();
  }
  std::vector<QueuedWork*> queued;
};

TEST(PendingWorkTest, RunningHereLeavesTheHolderIdle) {
  CountingItem item;
  PendingWork work(&item);
  work.Start(true, nullptr);
  EXPECT_EQ(item.runs, 1);
  EXPECT_FALSE(work.IsBusy());
  EXPECT_FALSE(work.IsQueued());
  work.FinishOrRunHere(true);  // nothing left to do
  EXPECT_EQ(item.runs, 1);
  work.Start(true, nullptr);  // idle again: may start again
  EXPECT_EQ(item.runs, 2);
}

TEST(PendingWorkTest, QueuedWorkIsTakenBackAndRunHere) {
  CountingItem item;
  HeldPool pool;
  PendingWork work(&item);
  work.Start(false, &pool);
  EXPECT_TRUE(work.IsQueued());
  EXPECT_EQ(item.runs, 0);
  // TakeBack finds the entry, so the item runs on this thread and the pool's list ends empty.
  work.FinishOrRunHere(true);
  EXPECT_EQ(item.runs, 1);
  EXPECT_TRUE(pool.queued.empty());
  EXPECT_FALSE(work.IsQueued());
}

TEST(PendingWorkTest, TimedWaitsKeepQueuedWorkUntilItIsDone) {
  CountingItem item;
  HeldPool pool;
  PendingWork work(&item);
  work.Start(false, &pool);
  EXPECT_FALSE(work.WaitFor(0.0001f));  // under a millisecond still waits one, then gives up
  EXPECT_TRUE(work.IsQueued());
  pool.RunOne();
  EXPECT_EQ(item.runs, 1);
  EXPECT_TRUE(work.WaitFor(1.0f));  // done: collected
  EXPECT_FALSE(work.IsQueued());
  {
    ScopedCheckThrows throws;
    work.Start(false, &pool);
    // The check fails before Start changes anything, so the pool still holds one entry and a
    // single take-back is enough.
    EXPECT_THROW(work.Start(false, &pool), CheckFailedError);  // still queued
  }
  EXPECT_TRUE(work.TakeBackFromPool());
  // Still 1 from RunOne: work taken back is not performed.
  EXPECT_EQ(item.runs, 1);
  EXPECT_FALSE(work.IsBusy());
}

}  // namespace
}  // namespace keel
