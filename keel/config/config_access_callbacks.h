// ConfigAccessCallbacks: the listeners told of configuration reads, which run on any thread;
// a broadcast nobody listens to costs one atomic load.
#pragma once

#include <atomic>
#include <utility>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/callbacks/unique_handle.h"

namespace keel {

template <typename Signature>
class ConfigAccessCallbacks;

// A CallbackList is one thread's; reads broadcast from many threads while the main thread adds
// and removes listeners (the read recorder, from the console). Adding, removing and
// broadcasting take the list's lock, so a list calls its listeners for one read at a time; a
// listener of several lists still meets calls from several threads at once. The lock is
// re-entrant: a listener may read configuration itself, but must not wait for a reading thread.
template <typename... Args>
class ConfigAccessCallbacks<void(Args...)> {
 public:
  using CallbackType = Callback<void(Args...)>;

  UniqueHandle Add(CallbackType&& callback) {
    ScopedLock hold(lock_);
    const UniqueHandle handle = list_.Add(std::move(callback));
    listened_.store(true, std::memory_order_release);
    return handle;
  }

  // Once these return, no broadcast calls the removed listeners any more.
  void RemoveByHandle(UniqueHandle handle) {
    ScopedLock hold(lock_);
    list_.RemoveByHandle(handle);
    UpdateListened();
  }
  int32 RemoveAllBoundTo(const void* object) {
    ScopedLock hold(lock_);
    const int32 removed = list_.RemoveAllBoundTo(object);
    UpdateListened();
    return removed;
  }

  void Broadcast(Args... args) {
    if (!listened_.load(std::memory_order_acquire)) return;
    ScopedLock hold(lock_);
    list_.Broadcast(args...);
  }

  int32 Count() {
    ScopedLock hold(lock_);
    return list_.Count();
  }

 private:
  // Unbound entries a broadcast in progress keeps are still counted: a broadcast then takes
  // the lock and finds nothing to call, which is only slower.
  void UpdateListened() { listened_.store(list_.Count() > 0, std::memory_order_release); }

  Lock lock_;
  CallbackList<void(Args...)> list_;
  std::atomic<bool> listened_{false};
};

}  // namespace keel
