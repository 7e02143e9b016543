#include "keel/base/lock.h"

#include "keel/base/internal/unseen_locks.h"
#include "keel/base/memory_block_operations.h"
#include "keel/base/sanitizer_build.h"

#if defined(KEEL_THREAD_SANITIZER)
#include <dlfcn.h>
#endif

namespace keel {

#if defined(KEEL_THREAD_SANITIZER)
namespace {

// The sanitizer's deadlock detector follows at most 64 locks held by one thread and ends the
// process beyond, and fork holds every registered lock at once (the pools' are 80 and more).
// The C library's own functions, taken from it by name, are not the sanitizer's interceptors:
// the forking thread takes and leaves the locks through them while the fork handlers run.
struct UnseenMutexCalls {
  int (*lock)(pthread_mutex_t*) = nullptr;
  int (*tryLock)(pthread_mutex_t*) = nullptr;
  int (*unlock)(pthread_mutex_t*) = nullptr;
};

const UnseenMutexCalls& Unseen() {
  static const UnseenMutexCalls calls = [] {
    UnseenMutexCalls found;
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return found;
    found.lock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(library, "pthread_mutex_lock"));
    found.tryLock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(library, "pthread_mutex_trylock"));
    found.unlock = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(library, "pthread_mutex_unlock"));
    if (found.lock == nullptr || found.tryLock == nullptr || found.unlock == nullptr) found = {};
    return found;
  }();
  return calls;
}

thread_local bool t_hidden = false;

int MutexLock(pthread_mutex_t* mutex) { return t_hidden ? Unseen().lock(mutex) : pthread_mutex_lock(mutex); }
int MutexTryLock(pthread_mutex_t* mutex) {
  return t_hidden ? Unseen().tryLock(mutex) : pthread_mutex_trylock(mutex);
}
int MutexUnlock(pthread_mutex_t* mutex) {
  return t_hidden ? Unseen().unlock(mutex) : pthread_mutex_unlock(mutex);
}

}  // namespace

bool internal::CanHideLocksFromThreadSanitizer() { return Unseen().lock != nullptr; }
void internal::HideLocksFromThreadSanitizer(bool hide) { t_hidden = hide && CanHideLocksFromThreadSanitizer(); }
#else
namespace {

int MutexLock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int MutexTryLock(pthread_mutex_t* mutex) { return pthread_mutex_trylock(mutex); }
int MutexUnlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }

}  // namespace

bool internal::CanHideLocksFromThreadSanitizer() { return false; }
void internal::HideLocksFromThreadSanitizer(bool) {}
#endif

Lock::Lock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock() { pthread_mutex_destroy(&mutex_); }

void Lock::Enter() {
  // Short critical sections are the norm: spinning a while is cheaper than a futex sleep. The
  // spin only reads the C library's lock word (0 while no thread holds the mutex), each look
  // after twice the pauses of the one before, and tries the mutex once it reads free: waiters
  // that looked or wrote at every turn took the holder's cache line from it at every entry and
  // leave. Past the spin count the thread sleeps on the futex, with no yield between. A thread
  // that holds the lock already enters again at the first try.
  if (MutexTryLock(&mutex_) == 0) return;
  for (int32 spun = 0, pauses = 1; spun < kSpinCount; spun += pauses, pauses *= 2) {
    for (int32 i = 0; i < pauses; ++i) CpuPauseHint();
    if (__atomic_load_n(&mutex_.__data.__lock, __ATOMIC_RELAXED) == 0 && MutexTryLock(&mutex_) == 0) return;
  }
  MutexLock(&mutex_);
}

bool Lock::TryEnter() { return MutexTryLock(&mutex_) == 0; }

void Lock::Leave() { MutexUnlock(&mutex_); }

}  // namespace keel
