#include "keel/base/fork_safe_locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "keel/base/child_process_testing.h"
#include "keel/base/lock.h"

namespace keel {
namespace {

using testing::WaitForChild;

struct OneLock final : ForkSafeLocks {
  OneLock() : ForkSafeLocks(0) {}
  void LockForFork() override { lock.Enter(); }
  void UnlockInParent() override { lock.Leave(); }
  void ResetInChild() override { new (&lock) Lock(); }
  Lock lock;
};

// A lock another thread keeps taking is free in every child: fork waits until the lock can be
// taken, and the child's copy is made anew.
TEST(ForkSafeLocksTest, ALockAnotherThreadKeepsTakingIsFreeInEveryChild) {
  OneLock holder;
  RegisterForkSafeLocks(&holder);
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      ScopedLock hold(holder.lock);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      // Once for the lock itself, once for re-entry, as the library's locks allow.
      const bool free = holder.lock.TryEnter() && holder.lock.TryEnter();
      _exit(free ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child), 0) << "round " << round;
  }
  stop = true;
  taker.join();
  // The parent's lock is released after each fork.
  EXPECT_TRUE(holder.lock.TryEnter());
  holder.lock.Leave();
  UnregisterForkSafeLocks(&holder);
}

// More locks than one thread's share of the thread sanitizer's deadlock detector (64), as the
// pools hold at a fork: every one is free in the child while another thread keeps taking them.
struct ManyLocks final : ForkSafeLocks {
  ManyLocks() : ForkSafeLocks(0) {}
  void LockForFork() override {
    for (Lock& lock : locks) lock.Enter();
  }
  void UnlockInParent() override {
    for (int i = kCount; i-- > 0;) locks[i].Leave();
  }
  void ResetInChild() override {
    for (Lock& lock : locks) new (&lock) Lock();
  }
  static constexpr int kCount = 100;
  Lock locks[kCount];
};

TEST(ForkSafeLocksTest, MoreLocksThanTheThreadSanitizerFollowsAreFreeInEveryChild) {
  ManyLocks holder;
  RegisterForkSafeLocks(&holder);
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); i = (i + 7) % ManyLocks::kCount) {
      ScopedLock hold(holder.locks[i]);
    }
  });
  for (int round = 0; round < 10; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      for (Lock& lock : holder.locks) {
        if (!lock.TryEnter()) _exit(1);
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child), 0) << "round " << round;
  }
  stop = true;
  taker.join();
  UnregisterForkSafeLocks(&holder);
}

// What the handlers were called for, in a buffer of its own: they run while every allocator
// lock is held.
char g_calls[64];
int g_callCount = 0;

void Record(char what, char name) {
  if (g_callCount + 2 >= static_cast<int>(sizeof(g_calls))) return;
  g_calls[g_callCount++] = what;
  g_calls[g_callCount++] = name;
  g_calls[g_callCount] = 0;
}

struct Recorder final : ForkSafeLocks {
  Recorder(uint32 rank, char name) : ForkSafeLocks(rank), name(name) {}
  void LockForFork() override { Record('L', name); }
  void UnlockInParent() override { Record('U', name); }
  void ResetInChild() override { Record('R', name); }
  char name;
};

// Lower ranks lock first and unlock last; a holder unregistered is no longer called.
TEST(ForkSafeLocksTest, RanksOrderTheHoldersAndUnregisteredOnesAreLeftOut) {
  Recorder b(1, 'b'), a(0, 'a'), c(2, 'c'), gone(1, 'x'), a2(0, 'd');
  for (Recorder* r : {&b, &c, &a, &gone, &a2}) RegisterForkSafeLocks(r);
  UnregisterForkSafeLocks(&gone);
  UnregisterForkSafeLocks(&gone);  // a second time does nothing
  g_callCount = 0;
  g_calls[0] = 0;
  const pid_t child = fork();
  if (child == 0) _exit(std::string(g_calls) == "LaLdLbLcRaRdRbRc" ? 0 : 1);
  ASSERT_GT(child, 0);
  EXPECT_EQ(std::string(g_calls), "LaLdLbLcUcUbUdUa");
  EXPECT_EQ(WaitForChild(child), 0);
  for (Recorder* r : {&a, &b, &c, &a2}) UnregisterForkSafeLocks(r);
}

}  // namespace
}  // namespace keel
