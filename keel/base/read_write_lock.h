// ReadWriteLock: many readers or one writer; not re-entrant in either mode.
// ScopedReadLock and ScopedWriteLock hold it for a scope.
#pragma once

#include <pthread.h>

namespace keel {

class ReadWriteLock {
 public:
  ReadWriteLock() { pthread_rwlock_init(&lock_, nullptr); }
  // A lock that readers keep busy all the time must prefer its writers, or they wait forever:
  // new readers then wait while a writer does. A thread must then never take it for reading
  // twice, even briefly.
  struct PreferWriters {};
  explicit ReadWriteLock(PreferWriters) {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
  }
  ~ReadWriteLock() { pthread_rwlock_destroy(&lock_); }
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadLock() { pthread_rwlock_rdlock(&lock_); }
  void ReadUnlock() { pthread_rwlock_unlock(&lock_); }
  void WriteLock() { pthread_rwlock_wrlock(&lock_); }
  void WriteUnlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

class ScopedReadLock {
 public:
  explicit ScopedReadLock(ReadWriteLock& lock) : lock_(lock) { lock_.ReadLock(); }
  ~ScopedReadLock() { lock_.ReadUnlock(); }
  ScopedReadLock(const ScopedReadLock&) = delete;
  ScopedReadLock& operator=(const ScopedReadLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

class ScopedWriteLock {
 public:
  explicit ScopedWriteLock(ReadWriteLock& lock) : lock_(lock) { lock_.WriteLock(); }
  ~ScopedWriteLock() { lock_.WriteUnlock(); }
  ScopedWriteLock(const ScopedWriteLock&) = delete;
  ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

}  // namespace keel
