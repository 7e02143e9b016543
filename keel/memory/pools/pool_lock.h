// The main lock of a pooled allocator, counting how often its slow paths take it: tests tell the
// paths that need no lock by the count.
#pragma once

#include <atomic>
#include <new>

#include "keel/base/lock.h"
#include "keel/base/types.h"

namespace keel {

class PoolLock {
 public:
  void Enter() {
    lock_.Enter();
    entries_.fetch_add(1, std::memory_order_relaxed);
  }
  void Leave() { lock_.Leave(); }
  uint64 Entries() const { return entries_.load(std::memory_order_relaxed); }
  // For queries and teardown, which are not counted.
  Lock& Uncounted() { return lock_; }
  // In the child of a fork: the lock made anew, unheld, whoever held it in the parent.
  void ResetAfterFork() { new (&lock_) Lock(); }

  // The lock for a scope, counted, and left also when a check fails inside it.
  class Hold {
   public:
    explicit Hold(PoolLock& lock) : lock_(lock) { lock_.Enter(); }
    ~Hold() { lock_.Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    PoolLock& lock_;
  };

 private:
  Lock lock_;
  std::atomic<uint64> entries_{0};
};

}  // namespace keel
