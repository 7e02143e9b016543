// SlotArray: an array with holes. Removing an element leaves its slot free instead of moving
// the elements behind it, so every other index stays valid; free slots are reused first.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/bit_scan_iterator.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/inline_bit_array.h"

namespace keel {

// Slots [0, SlotCount()) are live (their bit in LiveSlotBits() is set) or free; the free ones
// form a doubly linked list whose head is the most recently released slot. Live elements are
// relocated by raw byte copies, as in every GrowableArray, and only by the compactions.
//
// InlineSlots > 0 keeps that many slots inside the object; BitWords is the number of 32-bit
// words of live-slot bits kept inline.
template <typename T, int32 InlineSlots = 0, int32 BitWords = 4>
class SlotArray {
 public:
  // A free slot holds these links in its first 8 bytes; -1 ends the list either way.
  struct FreeLinks {
    int32 prevFree;
    int32 nextFree;
  };
  struct alignas(alignof(T) > alignof(FreeLinks) ? alignof(T) : alignof(FreeLinks)) Slot {
    unsigned char bytes[sizeof(T) > sizeof(FreeLinks) ? sizeof(T) : sizeof(FreeLinks)];
  };
  // A slot taken for a new element: the caller constructs the element at slot.
  struct NewSlot {
    int32 index;
    T* slot;
  };

 private:
  // Walks the live slots in ascending index order; reports (a non-fatal check) when the live
  // count changes during the walk, since taking or releasing slots would invalidate it.
  template <typename Owner, typename Element>
  class BasicIterator {
   public:
    BasicIterator(Owner& array, int32 startIndex)
        : array_(&array), bits_(array.liveSlotBits_, startIndex), liveCount_(array.LiveCount()) {}
    Element& operator*() const { return *array_->ElementAt(*bits_); }
    Element* operator->() const { return array_->ElementAt(*bits_); }
    int32 Index() const { return *bits_; }
    BasicIterator& operator++() {
      ++bits_;
      return *this;
    }
    bool operator==(const BasicIterator& other) const {
      KEEL_ENSURE_MSG(array_->LiveCount() == liveCount_,
                      "slot array live count changed while it was walked");
      return bits_ == other.bits_;
    }

   private:
    Owner* array_;
    BitScanIterator<InlineBitArray<BitWords>> bits_;
    int32 liveCount_;
  };

 public:
  using Iterator = BasicIterator<SlotArray, T>;
  using ConstIterator = BasicIterator<const SlotArray, const T>;

  SlotArray() = default;
  // A copy keeps every slot at its index, free slots and the free list included, so indices
  // that name the source's elements name the same elements in the copy. Its block holds
  // exactly the source's slot count (rounded by the allocator), whatever the source's capacity.
  SlotArray(const SlotArray& other) { *this = other; }
  SlotArray& operator=(const SlotArray& other) {
    if (this == &other) return *this;
    const int32 n = other.data_.Count();
    Clear(n);
    data_.AppendUnset(n);  // the block already holds n slots
    freeListHead_ = other.freeListHead_;
    freeSlotCount_ = other.freeSlotCount_;
    liveSlotBits_ = other.liveSlotBits_;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n > 0) std::memcpy(static_cast<void*>(data_.Data()), other.data_.Data(), sizeof(Slot) * static_cast<size_t>(n));
    } else {
      for (int32 i = 0; i < n; ++i) {
        if (other.liveSlotBits_.Get(i)) {
          ::new (static_cast<void*>(ElementAt(i))) T(*other.ElementAt(i));
        } else {
          Links(i) = other.Links(i);
        }
      }
    }
    return *this;
  }
  // Takes the source's storage; the source is left empty (and its bit array without storage,
  // so that its next growth starts as a first allocation).
  SlotArray(SlotArray&& other) noexcept { TakeFrom(other); }
  SlotArray& operator=(SlotArray&& other) noexcept {
    if (this != &other) {
      DestroyLiveElements();
      TakeFrom(other);
    }
    return *this;
  }
  ~SlotArray() { DestroyLiveElements(); }

  // Slots in use, live or free.
  int32 SlotCount() const { return data_.Count(); }
  int32 Capacity() const { return data_.Capacity(); }
  int32 LiveCount() const { return data_.Count() - freeSlotCount_; }
  int32 FreeSlotCount() const { return freeSlotCount_; }
  int32 FreeListHead() const { return freeListHead_; }
  const InlineBitArray<BitWords>& LiveSlotBits() const { return liveSlotBits_; }
  bool IsLive(int32 index) const { return liveSlotBits_.Get(index); }
  // The free-list links of a free slot.
  FreeLinks FreeLinksOf(int32 index) const {
    CheckSlot(index, false);
    return Links(index);
  }

  // The element of a live slot.
  T& operator[](int32 index) {
    CheckSlot(index, true);
    return *ElementAt(index);
  }
  const T& operator[](int32 index) const {
    CheckSlot(index, true);
    return *ElementAt(index);
  }

  Iterator begin() { return Iterator(*this, 0); }
  Iterator end() { return Iterator(*this, liveSlotBits_.BitsInUse()); }
  ConstIterator begin() const { return ConstIterator(*this, 0); }
  ConstIterator end() const { return ConstIterator(*this, liveSlotBits_.BitsInUse()); }

  // Takes a slot for a new element, the most recently released free one first.
  NewSlot AppendUnset() {
    const bool reused = freeSlotCount_ > 0;
    const int32 index = reused ? freeListHead_ : data_.Count();
    if (!reused) {
      data_.AppendUnset(1);
      liveSlotBits_.Add(false);
    }
    KEEL_CHECKF(static_cast<uint32>(index) < static_cast<uint32>(data_.Count()) &&
                    index < liveSlotBits_.BitsInUse() && !liveSlotBits_.Get(index),
                "slot %d taken in the wrong state", index);
    if (reused) {
      freeListHead_ = Links(index).nextFree;
      --freeSlotCount_;
      if (freeSlotCount_ > 0) Links(freeListHead_).prevFree = -1;
    }
    liveSlotBits_.Set(index, true);
    return {index, ElementAt(index)};
  }

  // Returns the live slots [index, index + n) to the free list without destroying anything
  // (the caller has destroyed or moved the elements). index + n - 1 becomes the list head.
  void ReleaseSlots(int32 index, int32 n) {
    for (int32 i = index; i < index + n; ++i) {
      KEEL_CHECKF(static_cast<uint32>(i) < static_cast<uint32>(liveSlotBits_.BitsInUse()) &&
                      liveSlotBits_.Get(i),
                  "releasing slot %d that is not live", i);
      PushFree(i);
      liveSlotBits_.Set(i, false);
    }
  }

  // Adds free slots up to newCount; the lowest new index is taken first.
  void Reserve(int32 newCount) {
    const int32 old = data_.Count();
    if (newCount <= old) return;
    data_.AppendUnset(newCount - old);
    for (int32 i = newCount - 1; i >= old; --i) PushFree(i);
    liveSlotBits_.AppendZeros(newCount - old);
  }

  // Fills the holes with the elements from the end, then drops the free slots at the end.
  // The order of the live elements is not kept. Returns whether an element moved.
  bool Compact() {
    if (freeSlotCount_ == 0) return false;
    const int32 newCount = data_.Count() - freeSlotCount_;
    int32 source = data_.Count();
    bool moved = false;
    int32 free = freeListHead_;
    for (int32 visited = 0; visited < freeSlotCount_; ++visited) {
      CheckFreeIndex(free);
      const int32 next = Links(free).nextFree;
      if (free < newCount) {
        do {
          --source;
          KEEL_CHECKF(source >= 0 && source < liveSlotBits_.BitsInUse(),
                      "no live slot left at %d while compacting", source);
        } while (!liveSlotBits_.Get(source));
        std::memmove(&data_[free], &data_[source], sizeof(Slot));
        liveSlotBits_.Set(free, true);
        moved = true;
      }
      free = next;
    }
    data_.RemoveAt(newCount, freeSlotCount_, true);
    liveSlotBits_.RemoveAt(newCount, freeSlotCount_);
    freeSlotCount_ = 0;
    freeListHead_ = -1;
    return moved;
  }

  // Rebuilds the array with the live elements in their order, renumbered by rank.
  bool CompactOrdered() {
    if (freeSlotCount_ == 0) return false;
    SlotArray rebuilt;
    rebuilt.Clear(LiveCount());
    for (T& element : *this) {
      T* slot = rebuilt.AppendUnset().slot;
      ::new (static_cast<void*>(slot)) T(std::move(element));
    }
    // Every member is relocatable by its bytes (no member points into the object itself), so
    // the two arrays exchange their states by bytes; the old state is destroyed with rebuilt.
    alignas(SlotArray) unsigned char temp[sizeof(SlotArray)];
    std::memcpy(temp, static_cast<void*>(this), sizeof(SlotArray));
    std::memcpy(static_cast<void*>(this), static_cast<void*>(&rebuilt), sizeof(SlotArray));
    std::memcpy(static_cast<void*>(&rebuilt), temp, sizeof(SlotArray));
    return true;
  }

  // Drops the free slots above the last live one and trims the block to the rounded count.
  void Shrink() {
    const int32 last = liveSlotBits_.FindLast(true) + 1;
    if (last < data_.Count()) {
      int32 free = freeListHead_;
      for (int32 remaining = freeSlotCount_; remaining > 0; --remaining) {
        CheckFreeIndex(free);
        const FreeLinks links = Links(free);
        if (free >= last) {
          if (links.nextFree != -1) Links(links.nextFree).prevFree = links.prevFree;
          if (links.prevFree == -1) {
            freeListHead_ = links.nextFree;
          } else {
            Links(links.prevFree).nextFree = links.nextFree;
          }
          --freeSlotCount_;
        }
        free = links.nextFree;
      }
      data_.RemoveAt(last, data_.Count() - last, true);
      liveSlotBits_.RemoveAt(last, liveSlotBits_.BitsInUse() - last);
    }
    if (data_.Count() != data_.Capacity()) data_.SetCapacityExact(data_.Count());
  }

  // Destroys every element and keeps room for slack slots (0 frees the block).
  void Clear(int32 slack) {
    DestroyLiveElements();
    data_.Clear(slack);
    freeSlotCount_ = 0;
    freeListHead_ = -1;
    liveSlotBits_.Empty(slack);
  }

  // Destroys every element and keeps the slot block and the bit storage as they are.
  void Reset() {
    DestroyLiveElements();
    data_.Reset(0);
    liveSlotBits_.RemoveAt(0, liveSlotBits_.BitsInUse());
    freeSlotCount_ = 0;
    freeListHead_ = -1;
  }

  // The slot at index without checking that it is live: for owners that know it is (the
  // chains of a hash set), on paths where a bit test per step would cost.
  T* ElementAtUnchecked(int32 index) { return ElementAt(index); }
  const T* ElementAtUnchecked(int32 index) const { return ElementAt(index); }

  // Whether address lies inside the slot block (an element of this array).
  bool Contains(const void* address) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(data_.Data());
    return offset < static_cast<uintptr_t>(data_.Capacity()) * sizeof(Slot);
  }

 private:
  T* ElementAt(int32 index) { return reinterpret_cast<T*>(data_.Data() + index); }
  const T* ElementAt(int32 index) const { return reinterpret_cast<const T*>(data_.Data() + index); }
  FreeLinks& Links(int32 index) { return *reinterpret_cast<FreeLinks*>(data_.Data() + index); }
  const FreeLinks& Links(int32 index) const {
    return *reinterpret_cast<const FreeLinks*>(data_.Data() + index);
  }

  // Puts slot i at the head of the free list.
  void PushFree(int32 i) {
    const bool listed = freeSlotCount_ != 0;
    if (listed) Links(freeListHead_).prevFree = i;
    Links(i) = FreeLinks{-1, listed ? freeListHead_ : -1};
    ++freeSlotCount_;
    freeListHead_ = i;
  }

  void CheckSlot(int32 index, bool live) const {
    KEEL_CHECKF(static_cast<uint32>(index) < static_cast<uint32>(liveSlotBits_.BitsInUse()) &&
                    liveSlotBits_.Get(index) == live,
                "slot %d is not %s", index, live ? "live" : "free");
  }
  void CheckFreeIndex(int32 index) const {
    KEEL_CHECKF(static_cast<uint32>(index) < static_cast<uint32>(data_.Count()),
                "free list reaches slot %d outside [0, %d)", index, data_.Count());
  }

  void TakeFrom(SlotArray& other) {
    data_ = std::move(other.data_);
    liveSlotBits_ = std::move(other.liveSlotBits_);
    freeListHead_ = other.freeListHead_;
    freeSlotCount_ = other.freeSlotCount_;
    other.freeListHead_ = -1;
    other.freeSlotCount_ = 0;
  }

  void DestroyLiveElements() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (T& element : *this) element.~T();
    }
  }

  GrowableArray<Slot, InlineSlots> data_;
  InlineBitArray<BitWords> liveSlotBits_;
  int32 freeListHead_ = -1;
  int32 freeSlotCount_ = 0;
};

}  // namespace keel
