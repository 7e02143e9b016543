// Locks kept usable in the child of fork: a holder registers its locks, fork takes every one of
// them first, the parent releases them and the child, whose one thread is the forking thread,
// makes them anew, so that no lock is copied held by a thread the child does not have.
#pragma once

#include "keel/base/types.h"

namespace keel {

class ForkSafeLocks {
 public:
  // Holders of a lower rank take their locks first; a holder whose code takes another holder's
  // lock while it holds its own ranks below that holder.
  explicit constexpr ForkSafeLocks(uint32 rank) : rank_(rank) {}
  ForkSafeLocks(const ForkSafeLocks&) = delete;
  ForkSafeLocks& operator=(const ForkSafeLocks&) = delete;

  // Takes every lock of the holder, in the order its own code takes them.
  virtual void LockForFork() = 0;
  // In the parent: releases what LockForFork took.
  virtual void UnlockInParent() = 0;
  // In the child: makes every lock anew, unheld (each was copied held by the forking thread).
  virtual void ResetInChild() = 0;

 protected:
  ~ForkSafeLocks() = default;

 private:
  friend struct ForkSafeLocksRegistry;
  uint32 rank_;
  ForkSafeLocks* next_ = nullptr;
  ForkSafeLocks* previous_ = nullptr;
  bool registered_ = false;
};

// A holder is registered from when its locks exist until before they are destroyed;
// registering installs the fork handlers the first time (in a thread-sanitizer build, only
// where the locks can be taken out of its sight: its deadlock detector ends a process whose
// thread holds more than 64 locks). Both wait for a fork in progress.
void RegisterForkSafeLocks(ForkSafeLocks* holder);
void UnregisterForkSafeLocks(ForkSafeLocks* holder);

}  // namespace keel
