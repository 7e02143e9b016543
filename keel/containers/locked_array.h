// LockedArray: a growable array filled from any thread under a lock of its own, whose whole
// contents one consumer takes at once (work collected by producers and handed over in batches).
#pragma once

#include <utility>

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"

namespace keel {

template <typename T>
class LockedArray {
 public:
  LockedArray() = default;
  LockedArray(const LockedArray&) = delete;
  LockedArray& operator=(const LockedArray&) = delete;

  void Add(const T& value) {
    ScopedLock hold(lock_);
    items_.Add(value);
  }

  // Destroys what out held, then moves every element into it, leaving this array empty. Also
  // met as LockedArrayTakeAll.
  void TakeAll(GrowableArray<T>& out) {
    out.Clear();
    ScopedLock hold(lock_);
    out = std::move(items_);  // leaves items_ empty, owning no block
  }

  int32 Count() const {
    ScopedLock hold(lock_);
    return items_.Count();
  }

 private:
  mutable Lock lock_;
  GrowableArray<T> items_;
};

}  // namespace keel
