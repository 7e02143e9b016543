// GrowableArray: the contiguous growable array every other container and the string type are
// built on, with an optional room for N elements inside the object and a 64-bit-count form.
#pragma once

#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/array_capacity.h"
#include "keel/containers/inline_word_storage.h"

namespace keel {

// Range-loop iterator that reports (a non-fatal check) when the array's count changes while
// the loop runs, since adding or removing elements then may have moved the block under it.
template <typename T, typename Index>
class CheckedArrayIterator {
 public:
  CheckedArrayIterator(T* element, const Index* count)
      : element_(element), count_(count), startCount_(*count) {}

  T& operator*() const { return *element_; }
  T* operator->() const { return element_; }
  CheckedArrayIterator& operator++() {
    ++element_;
    return *this;
  }
  bool operator==(const CheckedArrayIterator& other) const {
    KEEL_ENSURE_MSG(*count_ == startCount_, "array count changed while it was walked");
    return element_ == other.element_;
  }

 private:
  T* element_;
  const Index* count_;
  Index startCount_;
};

// The array owns one block from the global allocator and its constructed elements
// [0, Count()); [Count(), Capacity()) is raw memory. Capacities follow the shared policy of
// array_capacity.h.
//
// Elements are relocated by raw byte copies (memmove, memcpy and reallocation), never by their
// move constructors: every element type must survive having its bytes moved. Do not keep
// self-referencing types (std::string, std::function) in it.
//
// InlineCount > 0 keeps up to that many elements inside the object without a heap block. Index
// is int32 (the usual form, up to 0x7fffffff elements) or int64.
template <typename T, int32 InlineCount = 0, typename Index = int32>
class BasicGrowableArray {
  static_assert(std::is_same_v<Index, int32> || std::is_same_v<Index, int64>,
                "the count is a signed 32-bit or 64-bit integer");
  static_assert(alignof(T) <= 16, "blocks come with the allocator's default alignment");
  using UIndex = std::make_unsigned_t<Index>;

 public:
  using ElementType = T;
  using IndexType = Index;
  using Iterator = CheckedArrayIterator<T, Index>;
  using ConstIterator = CheckedArrayIterator<const T, Index>;
  static constexpr Index kMaxCount = std::numeric_limits<Index>::max();
  static constexpr int32 kInlineCount = InlineCount;

  BasicGrowableArray() = default;
  BasicGrowableArray(const T* begin, const T* end) {
    KEEL_CHECK_MSG(begin <= end && end - begin <= kMaxCount, "bad element range");
    CopyFrom(begin, static_cast<Index>(end - begin), 0);
  }
  BasicGrowableArray(const BasicGrowableArray& other) { CopyFrom(other.Data(), other.count_, 0); }
  BasicGrowableArray(BasicGrowableArray&& other) noexcept { TakeFrom(other); }
  BasicGrowableArray& operator=(const BasicGrowableArray& other) {
    if (this != &other) CopyFrom(other.Data(), other.count_, 0);
    return *this;
  }
  BasicGrowableArray& operator=(BasicGrowableArray&& other) noexcept {
    if (this != &other) {
      DestroyElements(0, count_);
      storage_.Release();
      TakeFrom(other);
    }
    return *this;
  }
  ~BasicGrowableArray() { DestroyElements(0, count_); }

  T* Data() { return storage_.Data(); }
  const T* Data() const { return storage_.Data(); }
  Index Count() const { return count_; }
  Index Capacity() const { return capacity_; }

  T& operator[](Index index) {
    CheckIndex(index);
    return Data()[index];
  }
  const T& operator[](Index index) const {
    CheckIndex(index);
    return Data()[index];
  }

  Iterator begin() { return Iterator(Data(), &count_); }
  Iterator end() { return Iterator(Data() + count_, &count_); }
  ConstIterator begin() const { return ConstIterator(Data(), &count_); }
  ConstIterator end() const { return ConstIterator(Data() + count_, &count_); }

  // Appends n elements without initialising them; returns the index of the first.
  Index AppendUnset(Index n) {
    const Index old = count_;
    KEEL_CHECKF(static_cast<UIndex>(n) <= static_cast<UIndex>(kMaxCount - old),
                "cannot append %lld elements to %lld", static_cast<long long>(n),
                static_cast<long long>(old));
    count_ = old + n;
    if (count_ > capacity_) GrowForCount(old);
    return old;
  }

  // The value must not be an element of this array: growing could move it away.
  Index Add(const T& value) {
    // The count is read before anything else and stored after the element, so that a loop of
    // adds keeps it in a register even when the element type could alias it.
    const Index index = count_;
    const Index capacity = capacity_;
    T* data = Data();
    if (KEEL_LIKELY(index < capacity)) {
      KEEL_CHECK_MSG(!IsInside(&value, data, capacity), "adding an element of the array to itself");
      ::new (static_cast<void*>(data + index)) T(value);
      count_ = index + 1;
      return index;
    }
    KEEL_CHECK_MSG(!IsInside(&value, data, capacity), "adding an element of the array to itself");
    AppendUnset(1);
    ::new (static_cast<void*>(Data() + index)) T(value);
    count_ = index + 1;  // already so; restated so that the compiler knows it after the call
    return index;
  }

  // A value of another type (an int32 added to an array of int64, a literal): it is converted
  // before the add, into an object that cannot lie in the block, so there is nothing to check.
  // For plain elements the conversion goes into a local, which the compiler keeps in a
  // register, where binding the reference of Add(const T&) would store each value to memory
  // first, only to take its address for the check.
  template <typename U>
    requires(std::is_trivially_copyable_v<T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_base_of_v<T, std::remove_cvref_t<U>> && std::is_convertible_v<U &&, T>)
  Index Add(U&& value) {
    const T converted = std::forward<U>(value);
    const Index index = count_;
    if (KEEL_LIKELY(index < capacity_)) {
      ::new (static_cast<void*>(Data() + index)) T(converted);
      count_ = index + 1;
      return index;
    }
    AppendUnset(1);
    ::new (static_cast<void*>(Data() + index)) T(converted);
    count_ = index + 1;
    return index;
  }

  // Appends copies of every element of other (counted elements take their references);
  // appending the array to itself is a checked error.
  template <int32 OtherInline>
  void AppendAll(const BasicGrowableArray<T, OtherInline, Index>& other) {
    KEEL_CHECK_MSG(static_cast<const void*>(&other) != static_cast<const void*>(this),
                   "appending an array to itself");
    const Index n = other.Count();
    if (n == 0) return;
    const Index first = AppendUnset(n);
    T* data = Data();
    const T* source = other.Data();
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(static_cast<void*>(data + first), source, static_cast<uint64>(n) * sizeof(T));
    } else {
      for (Index i = 0; i < n; ++i) ::new (static_cast<void*>(data + first + i)) T(source[i]);
    }
  }

  // Opens n unset elements at index, moving the ones behind it up.
  void InsertUnset(Index index, Index n) {
    KEEL_CHECKF(static_cast<UIndex>(index) <= static_cast<UIndex>(count_),
                "insert position %lld outside [0, %lld]", static_cast<long long>(index),
                static_cast<long long>(count_));
    const Index old = AppendUnset(n);
    if (old > index) {
      std::memmove(static_cast<void*>(Data() + index + n), Data() + index,
                   static_cast<uint64>(old - index) * sizeof(T));
    }
  }

  // Removes [index, index + n) keeping the order of the rest.
  void RemoveAt(Index index, Index n = 1, bool allowShrink = true) {
    const Index count = count_;  // read first and stored last, as in Add
    CheckRange(index, n, count);
    if (n == 0) return;
    DestroyElements(index, n);
    T* data = Data();
    const Index behind = count - index - n;
    if (behind > 0) {
      std::memmove(static_cast<void*>(data + index), data + index + n,
                   static_cast<uint64>(behind) * sizeof(T));
    }
    count_ = count - n;
    if (allowShrink) ShrinkToFit();
  }

  // Removes [index, index + n), filling the hole from the end: moves at most n elements.
  void RemoveAtUnordered(Index index, Index n = 1, bool allowShrink = true) {
    const Index count = count_;
    // One element, the usual case, stays small enough to be inlined into the caller's loop;
    // ranges and bad arguments take the general path, which checks them.
    if (KEEL_LIKELY(n == 1 && static_cast<UIndex>(index) < static_cast<UIndex>(count))) {
      DestroyElements(index, 1);
      T* data = Data();
      const Index last = count - 1;
      if (index != last) std::memcpy(static_cast<void*>(data + index), data + last, sizeof(T));
      count_ = last;
      if (allowShrink) ShrinkToFit();
      return;
    }
    RemoveRangeUnordered(index, n, allowShrink);
  }

  // The index of the first element equal to value (the element type's ==); otherwise a copy
  // is appended and its index returned. value must not be an element of this array.
  Index AddUnique(const T& value) {
    const T* data = Data();
    for (Index i = 0; i < count_; ++i) {
      if (data[i] == value) return i;
    }
    return Add(value);
  }

  // Removes every element equal to item (the element type's ==), keeping the order of the
  // others; returns how many were removed. item must not be an element of this array (a
  // checked error: the walk destroys and moves the elements). Kept runs move down with one
  // memmove each; the block is not trimmed.
  Index Remove(const T& item) {
    KEEL_CHECK_MSG(!IsInsideBlock(&item), "removing an element of the array by itself");
    return RemoveWhere([&item](const T& element) { return element == item; });
  }
  // As Remove, for the elements whose member (a pointer to a data member of T) equals key;
  // key may live inside the array (an element's own member): it is then copied first.
  template <typename Key, typename MemberPointer>
  Index RemoveAllMatching(const Key& key, MemberPointer member) {
    if (KEEL_UNLIKELY(IsInsideBlockBytes(&key, sizeof(Key)))) {
      const Key wanted(key);
      return RemoveWhere([&](const T& element) { return element.*member == wanted; });
    }
    return RemoveWhere([&](const T& element) { return element.*member == key; });
  }

  // Sets the count: new elements are value-initialised (the block grows by the policy), surplus
  // ones are destroyed and removed as RemoveAt does, trimming the block when allowShrink.
  void SetCount(Index newCount, bool allowShrink = true) {
    KEEL_CHECKF(newCount >= 0, "negative count %lld", static_cast<long long>(newCount));
    const Index count = count_;
    if (newCount > count) {
      AppendUnset(newCount - count);
      T* data = Data();
      for (Index i = count; i < newCount; ++i) ::new (static_cast<void*>(data + i)) T();
    } else if (newCount < count) {
      RemoveAt(newCount, count - newCount, allowShrink);
    }
  }

  // Empties the array, keeping its block; grows it to newCapacity when it is smaller.
  void Reset(Index newCapacity = 0) {
    DestroyElements(0, count_);
    count_ = 0;
    if (capacity_ < newCapacity) SetCapacityExact(newCapacity);
  }

  // Empties the array and sets the capacity to slack: Clear(0) frees the block.
  void Clear(Index slack = 0) {
    DestroyElements(0, count_);
    count_ = 0;
    if (capacity_ != slack) SetCapacityExact(slack);
  }

  // Replaces the contents with copies of source[0, n), with room for extraSlack more.
  void CopyFrom(const T* source, Index n, Index extraSlack) {
    KEEL_CHECKF(n >= 0 && extraSlack >= 0 && n <= kMaxCount - extraSlack,
                "bad copy of %lld elements with %lld spare", static_cast<long long>(n),
                static_cast<long long>(extraSlack));
    KEEL_CHECK_MSG(n == 0 || (!IsInsideBlock(source) && !IsInsideBlock(source + n - 1)),
                   "copying elements of the array into itself");
    DestroyElements(0, count_);
    count_ = 0;
    if (n == 0 && extraSlack == 0 && capacity_ == 0) return;
    ReserveAtLeast(n + extraSlack);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n > 0) std::memcpy(static_cast<void*>(Data()), source, static_cast<uint64>(n) * sizeof(T));
    } else {
      T* data = Data();
      for (Index i = 0; i < n; ++i) ::new (static_cast<void*>(data + i)) T(source[i]);
    }
    count_ = n;
  }

  // Capacity members. SetCapacityExact sets the capacity to the rounded newCapacity (0 frees
  // the block); the count must already be at most newCapacity.
  void SetCapacityExact(Index newCapacity) {
    KEEL_CHECKF(newCapacity >= count_, "capacity %lld below count %lld",
                static_cast<long long>(newCapacity), static_cast<long long>(count_));
    const Index capacity = static_cast<Index>(
        array_capacity::ForExactCount(newCapacity, sizeof(T), InlineCount, kMaxCount));
    if (capacity == capacity_) return;
    capacity_ = capacity;
    storage_.Resize(count_, capacity);
  }

  // Makes the block hold at least the rounded wanted elements; never shrinks it.
  void ReserveAtLeast(Index wanted) {
    const Index capacity = static_cast<Index>(
        array_capacity::ForExactCount(wanted, sizeof(T), InlineCount, kMaxCount));
    if (capacity <= capacity_) return;
    capacity_ = capacity;
    storage_.Resize(count_, capacity);
  }

  // After removals: trims the block unless the shrink rule keeps it.
  void ShrinkToFit() {
    // A kept block, the common case, needs no call.
    if (count_ > InlineCount && array_capacity::KeepsBlock(count_, capacity_, sizeof(T))) return;
    const Index capacity = static_cast<Index>(
        array_capacity::ForShrink(count_, capacity_, sizeof(T), InlineCount, kMaxCount));
    if (capacity == capacity_) return;
    KEEL_CHECK_MSG(capacity >= count_, "shrink capacity below count");
    capacity_ = capacity;
    storage_.Resize(count_, capacity);
  }

  // Search: the first matching index, or -1.
  Index FindIndex(const T& value) const {
    return FindIndexWhere([&value](const T& element) { return element == value; });
  }
  // The last matching index, or -1: a search from the back (FindLastInt16 for int16 elements).
  Index FindLastIndex(const T& value) const {
    const T* data = Data();
    for (Index i = count_ - 1; i >= 0; --i) {
      if (data[i] == value) return i;
    }
    return -1;
  }
  // member is a pointer to a data member of T.
  template <typename Key, typename MemberPointer>
  Index FindIndexByMember(const Key& key, MemberPointer member) const {
    return FindIndexWhere([&](const T& element) { return element.*member == key; });
  }
  template <typename Predicate>
  Index FindIndexWhere(Predicate&& predicate) const {
    const T* data = Data();
    for (Index i = 0; i < count_; ++i) {
      if (predicate(data[i])) return i;
    }
    return -1;
  }

 private:
  // The walk of Remove and RemoveAllMatching: runs of kept elements move down, runs of
  // picked ones are destroyed.
  template <typename Predicate>
  Index RemoveWhere(Predicate&& matches) {
    T* data = Data();
    const Index count = count_;
    Index write = 0;
    Index read = 0;
    while (read < count) {
      const Index keepStart = read;
      while (read < count && !matches(data[read])) ++read;
      if (read > keepStart && write != keepStart) {
        std::memmove(static_cast<void*>(data + write), data + keepStart,
                     static_cast<uint64>(read - keepStart) * sizeof(T));
      }
      write += read - keepStart;
      const Index removeStart = read;
      while (read < count && matches(data[read])) ++read;
      DestroyElements(removeStart, read - removeStart);
    }
    count_ = write;
    return count - write;
  }

  [[gnu::noinline]] void RemoveRangeUnordered(Index index, Index n, bool allowShrink) {
    const Index count = count_;
    CheckRange(index, n, count);
    if (n == 0) return;
    DestroyElements(index, n);
    T* data = Data();
    const Index behind = count - index - n;
    const Index moved = behind < n ? behind : n;
    if (moved > 0) {
      std::memcpy(static_cast<void*>(data + index), data + count - moved,
                  static_cast<uint64>(moved) * sizeof(T));
    }
    count_ = count - n;
    if (allowShrink) ShrinkToFit();
  }

  [[gnu::noinline]] void GrowForCount(Index oldCount) {
    capacity_ = static_cast<Index>(
        array_capacity::ForGrowth(count_, capacity_, sizeof(T), InlineCount, kMaxCount));
    storage_.Resize(oldCount, capacity_);
  }

  // Pointer comparisons rather than integer arithmetic on the address, so that the compiler
  // may still keep an added local in a register.
  static bool IsInside(const T* element, const T* data, Index capacity) {
    const std::less<const T*> less;
    return !less(element, data) && less(element, data + capacity);
  }
  bool IsInsideBlock(const T* element) const { return IsInside(element, Data(), capacity_); }
  // Whether any byte of the object overlaps the block (a member of an element, of any type).
  bool IsInsideBlockBytes(const void* object, size_t size) const {
    const std::less<const char*> less;
    const char* start = static_cast<const char*>(object);
    const char* block = reinterpret_cast<const char*>(Data());
    return less(start, block + static_cast<size_t>(capacity_) * sizeof(T)) && less(block, start + size);
  }

  void CheckIndex(Index index) const {
    KEEL_CHECKF(static_cast<UIndex>(index) < static_cast<UIndex>(count_),
                "index %lld outside [0, %lld) of array %p", static_cast<long long>(index),
                static_cast<long long>(count_), static_cast<const void*>(this));
  }

  void CheckRange(Index index, Index n, Index count) const {
    KEEL_CHECKF(static_cast<UIndex>(index) <= static_cast<UIndex>(count) &&
                    static_cast<UIndex>(n) <= static_cast<UIndex>(count - index),
                "range [%lld, +%lld) outside [0, %lld)", static_cast<long long>(index),
                static_cast<long long>(n), static_cast<long long>(count));
  }

  void DestroyElements(Index index, Index n) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      T* data = Data();
      for (Index i = index; i < index + n; ++i) data[i].~T();
    }
  }

  void TakeFrom(BasicGrowableArray& other) {
    storage_.TakeFrom(other.storage_, other.count_);
    count_ = other.count_;
    capacity_ = other.capacity_;
    other.count_ = 0;
    other.capacity_ = InlineCount;
  }

  InlineWordStorage<T, InlineCount> storage_;
  Index count_ = 0;
  Index capacity_ = InlineCount;
};

template <typename T, int32 InlineCount = 0>
using GrowableArray = BasicGrowableArray<T, InlineCount, int32>;
template <typename T>
using GrowableArray64 = BasicGrowableArray<T, 0, int64>;

// The pointer at index of an array of pointers, or fallback (an owner's default object) for an
// index outside [0, count).
template <typename T, int32 InlineCount, typename Index>
T* PointerArrayGet(const BasicGrowableArray<T*, InlineCount, Index>& array, Index index, T* fallback) {
  return index >= 0 && index < array.Count() ? array[index] : fallback;
}

}  // namespace keel

// `new (array) T(...)` constructs a new last element of the array in place.
template <typename T, keel::int32 InlineCount, typename Index>
void* operator new(std::size_t size, keel::BasicGrowableArray<T, InlineCount, Index>& array) {
  KEEL_CHECKF(size == sizeof(T), "placement size %zu for elements of %zu bytes", size, sizeof(T));
  const Index index = array.AppendUnset(1);  // before Data(): growing may move the block
  return array.Data() + index;
}
