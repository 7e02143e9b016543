// LookupHints: the element ids a map's recent lookups found, by a quick hash of the name looked
// up, so that a lookup of a name seen before compares it with one key instead of hashing it.
#pragma once

#include <atomic>
#include <cstring>

#include "keel/base/types.h"

namespace keel {

// A quick hash of a name: its length, its first unit and its last eight, a few loads and
// multiplies for any length.
inline uint32 QuickTextHash(const char16* text, int32 units) {
  uint64 h = uint64(uint32(units)) * 0x9E3779B97F4A7C15ull;
  if (units > 0) h = (h ^ text[0]) * 0x100000001B3ull;
  uint16 tail[8] = {};
  const int32 tailUnits = units < 8 ? units : 8;
  std::memcpy(tail, text + units - tailUnits, size_t(tailUnits) * sizeof(char16));
  uint64 low = 0;
  uint64 high = 0;
  std::memcpy(&low, tail, 8);
  std::memcpy(&high, tail + 4, 8);
  h = (h ^ low) * 0x9E3779B97F4A7C15ull;
  h = (h ^ high) * 0x9E3779B97F4A7C15ull;
  // A product carries a unit's bits only upwards: the high half is folded down, so that every
  // unit reaches the low bits that pick a slot.
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDull;
  return uint32(h ^ (h >> 29));
}

// A hint is only a guess: the caller checks that the id is live and that its key is the name.
// Hints are read and written by any thread at once (relaxed, each a whole id); a copy of the
// map starts without hints.
template <int32 kSlots>
class LookupHints {
  static_assert((kSlots & (kSlots - 1)) == 0, "the slot count is a power of two");

 public:
  LookupHints() { Clear(); }
  LookupHints(const LookupHints&) : LookupHints() {}
  LookupHints& operator=(const LookupHints&) {
    Clear();
    return *this;
  }

  // The first of the ids remembered for hash (a QuickTextHash) that matches(id) accepts, or -1.
  // Each hash has two places, so that two names of one place both stay remembered.
  template <typename Matches>
  int32 Find(uint32 hash, Matches&& matches) const {
    const int32 first = First(hash).load(std::memory_order_relaxed);
    if (first >= 0 && matches(first)) return first;
    const int32 second = Second(hash).load(std::memory_order_relaxed);
    if (second >= 0 && matches(second)) return second;
    return -1;
  }
  // Remembers id for hash: in the first place unless that holds an id isLive(id) still accepts.
  template <typename IsLive>
  void Remember(uint32 hash, int32 id, IsLive&& isLive) const {
    const int32 first = First(hash).load(std::memory_order_relaxed);
    (first < 0 || first == id || !isLive(first) ? First(hash) : Second(hash)).store(id, std::memory_order_relaxed);
  }
  void Clear() {
    for (auto& slot : slots_) slot.store(-1, std::memory_order_relaxed);
  }

 private:
  std::atomic<int32>& First(uint32 hash) const { return slots_[hash & (kSlots - 1)]; }
  std::atomic<int32>& Second(uint32 hash) const { return slots_[(hash >> 16) & (kSlots - 1)]; }

  mutable std::atomic<int32> slots_[kSlots];
};

}  // namespace keel
