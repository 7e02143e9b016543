// ShardedReadLock: a read-write lock for data read on many threads at once and changed rarely.
// A reader locks only the shard of its thread, so readers on different threads share no cache
// line; a writer locks every shard, in order.
#pragma once

#include "keel/base/read_write_lock.h"
#include "keel/base/thread_id.h"
#include "keel/base/types.h"

namespace keel {

class ShardedReadLock {
 public:
  static constexpr int32 kShards = 16;

  ShardedReadLock() = default;
  ShardedReadLock(const ShardedReadLock&) = delete;
  ShardedReadLock& operator=(const ShardedReadLock&) = delete;

  // The shard to hand back to ReadUnlock. A thread must not take the lock for reading twice:
  // the shards prefer writers, so a second read waits behind a waiting writer.
  int32 ReadLock() {
    const int32 shard = static_cast<int32>(CurrentThreadId() % kShards);
    shards_[shard].lock.ReadLock();
    return shard;
  }
  void ReadUnlock(int32 shard) { shards_[shard].lock.ReadUnlock(); }
  void WriteLock() {
    for (Shard& shard : shards_) shard.lock.WriteLock();
  }
  void WriteUnlock() {
    for (int32 i = kShards - 1; i >= 0; --i) shards_[i].lock.WriteUnlock();
  }

 private:
  struct alignas(64) Shard {
    ReadWriteLock lock{ReadWriteLock::PreferWriters{}};
  };
  Shard shards_[kShards];
};

class ScopedShardedRead {
 public:
  explicit ScopedShardedRead(ShardedReadLock& lock) : lock_(lock), shard_(lock.ReadLock()) {}
  ~ScopedShardedRead() { lock_.ReadUnlock(shard_); }
  ScopedShardedRead(const ScopedShardedRead&) = delete;
  ScopedShardedRead& operator=(const ScopedShardedRead&) = delete;

 private:
  ShardedReadLock& lock_;
  int32 shard_;
};

class ScopedShardedWrite {
 public:
  explicit ScopedShardedWrite(ShardedReadLock& lock) : lock_(lock) { lock_.WriteLock(); }
  ~ScopedShardedWrite() { lock_.WriteUnlock(); }
  ScopedShardedWrite(const ScopedShardedWrite&) = delete;
  ScopedShardedWrite& operator=(const ScopedShardedWrite&) = delete;

 private:
  ShardedReadLock& lock_;
};

}  // namespace keel
