#include "keel/base/lock.h"

#include <sched.h>

#include "keel/base/memory_block_operations.h"

namespace keel {

Lock::Lock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock() { pthread_mutex_destroy(&mutex_); }

void Lock::Enter() {
  // Short critical sections are the norm: spinning a while is cheaper than a futex sleep.
  for (int32 spin = 0; spin < kSpinCount; ++spin) {
    if (pthread_mutex_trylock(&mutex_) == 0) return;
    if ((spin & 63) == 63) sched_yield();
    CpuPauseHint();
  }
  pthread_mutex_lock(&mutex_);
}

bool Lock::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

void Lock::Leave() { pthread_mutex_unlock(&mutex_); }

}  // namespace keel
