// SortedArrayMap: a map kept as a GrowableArray of key-value entries in ascending key order,
// found by lower-bound search; the map the container self-tests compare with the hash maps.
#pragma once

#include <new>
#include <utility>

#include "keel/base/check.h"
#include "keel/containers/binary_search.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Order supplies static bool Before(const K&, const K&). Entries are moved by their bytes, as
// in every GrowableArray. InlineCount entries live inside the map object.
template <typename K, typename V, typename Order, int32 InlineCount = 0>
class SortedArrayMap {
 public:
  struct Entry {
    K key;
    V value;
  };
  using OrderType = Order;

  int32 Count() const { return entries_.Count(); }
  Entry& operator[](int32 index) { return entries_[index]; }
  const Entry& operator[](int32 index) const { return entries_[index]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The first position whose key does not come before key.
  int32 LowerBound(const K& key) const {
    const int32 at = LowerBoundBy(entries_.Data(), entries_.Count(), key,
                                  [](const Entry& entry, const K& k) { return Order::Before(entry.key, k); });
    KEEL_CHECK_MSG(at >= 0 && at <= entries_.Count(), "a lower bound outside the map");
    return at;
  }

  // A present key has its entry replaced (old value and key destroyed first); otherwise the
  // entry is inserted at its place.
  template <typename KArg, typename VArg>
  V* Add(KArg&& key, VArg&& value) {
    const int32 at = LowerBound(key);
    if (at < entries_.Count() && !Order::Before(key, entries_[at].key)) {
      Entry& entry = entries_[at];
      entry.~Entry();
      return &(::new (static_cast<void*>(&entry)) Entry{std::forward<KArg>(key), std::forward<VArg>(value)})->value;
    }
    entries_.InsertUnset(at, 1);
    return &(::new (static_cast<void*>(&entries_[at])) Entry{std::forward<KArg>(key), std::forward<VArg>(value)})->value;
  }

  // Nothing happens when the key is absent.
  void Remove(const K& key) {
    const int32 at = LowerBound(key);
    if (at < entries_.Count() && !Order::Before(key, entries_[at].key)) entries_.RemoveAt(at, 1, true);
  }

  // Every key comes before the next one.
  bool IsOrdered() const {
    for (int32 i = 1; i < entries_.Count(); ++i) {
      if (!Order::Before(entries_[i - 1].key, entries_[i].key)) return false;
    }
    return true;
  }

  V* Find(const K& key) {
    const int32 at = LowerBound(key);
    return at < entries_.Count() && !Order::Before(key, entries_[at].key) ? &entries_[at].value : nullptr;
  }

 private:
  GrowableArray<Entry, InlineCount> entries_;
};

}  // namespace keel
