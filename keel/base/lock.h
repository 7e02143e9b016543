// Lock: the library's re-entrant critical section, which spins before it blocks.
// ScopedLock holds one for a scope.
#pragma once

#include <pthread.h>

#include "keel/base/types.h"

namespace keel {

class Lock {
 public:
  // A thread that finds the lock held spins about this many pauses, looking at it now and then,
  // before it sleeps until the lock is left.
  static constexpr int32 kSpinCount = 4000;

  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // The thread that holds the lock may enter it again; each Enter needs one Leave.
  void Enter();
  bool TryEnter();
  void Leave();

 private:
  pthread_mutex_t mutex_;
};

class ScopedLock {
 public:
  explicit ScopedLock(Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~ScopedLock() { lock_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace keel
