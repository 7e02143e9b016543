/*
 * Exercises the re-entrant Lock and the read-write lock, mostly by having several threads use one
 * lock. Plain data guarded by the lock under test turns a broken exclusion into a wrong count or
 * mixed values, and joining the threads makes their results ready for the test thread to check.
 */
#include "keel/base/lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keel/base/read_write_lock.h"

namespace keel {
namespace {

TEST(LockTest, ReentrantForTheHoldingThread) {
  Lock lock;
  lock.Enter();
  lock.Enter();  // would deadlock if the lock were not re-entrant
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
  lock.Leave();
  lock.Leave();
}

TEST(LockTest, TryEnterFailsWhileAnotherThreadHolds) {
  Lock lock;
  ScopedLock held(lock);
  // Starts true, so the false expected below can only come from TryEnter. The try needs another
  // thread, since the holder would simply enter again.
  bool acquired = true;
  std::thread other([&] { acquired = lock.TryEnter(); });
  other.join();
  EXPECT_FALSE(acquired);
}

TEST(LockTest, SerialisesIncrementsFromManyThreads) {
  Lock lock;
  int64 counter = 0;  // deliberately not atomic: the lock must make it exact
  constexpr int kThreads = 8;
  constexpr int kIterations = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        ScopedLock outer(lock);
        ScopedLock inner(lock);  // nested entry on the same thread
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, int64{kThreads} * kIterations);
}

TEST(ReadWriteLockTest, ReadersShareAndWritersExclude) {
  ReadWriteLock lock;
  std::vector<int> values(64, 0);
  std::atomic<bool> tornRead{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < 2000; ++round) {
        ScopedWriteLock write(lock);
        // The value differs for each writer and round (round 3 writes 6 for writer 0 and 7 for
        // writer 1), so unequal elements mean a reader saw a write half done.
        for (int& v : values) v = round * 2 + w;
      }
    });
  }
  for (int r = 0; r < 6; ++r) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        ScopedReadLock read(lock);
        for (int v : values) {
          if (v != values[0]) tornRead = true;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(tornRead.load());
}

TEST(ReadWriteLockTest, TwoReadersHoldAtOnce) {
  ReadWriteLock lock;
  ScopedReadLock first(lock);
  std::atomic<bool> secondIn{false};
  std::thread other([&] {
    ScopedReadLock second(lock);
    secondIn = true;
  });
  other.join();  // would hang if readers excluded each other
  EXPECT_TRUE(secondIn.load());
}

}  // namespace
}  // namespace keel
