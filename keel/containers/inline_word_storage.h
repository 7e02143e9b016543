// Element storage that keeps its first N elements inside the object and moves to a heap block
// only when it needs more; N = 0 is a plain heap block. The arrays and bit arrays build on it.
#pragma once

#include <cstring>

#include "keel/base/types.h"
#include "keel/containers/array_capacity.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

// Holds raw storage only: constructing and destroying elements is the owner's business, and
// elements move between the inline room and the heap block as raw bytes.
template <typename T, int32 N>
class InlineWordStorage {
  static_assert(N >= 0, "the inline element count cannot be negative");

 public:
  static constexpr int32 kInlineCount = N;

  InlineWordStorage() = default;
  InlineWordStorage(const InlineWordStorage&) = delete;
  InlineWordStorage& operator=(const InlineWordStorage&) = delete;
  ~InlineWordStorage() { MemoryFree(heap_); }

  T* Data() { return heap_ != nullptr ? heap_ : InlineData(); }
  const T* Data() const { return heap_ != nullptr ? heap_ : InlineData(); }
  T* Heap() const { return heap_; }
  T* InlineData() { return reinterpret_cast<T*>(inlineElements_); }
  const T* InlineData() const { return reinterpret_cast<const T*>(inlineElements_); }

  // Makes room for newCount elements, keeping the first numToKeep: at most N live in place and
  // free the heap block, more live in a heap block.
  void Resize(int64 numToKeep, int64 newCount) {
    void* heap = heap_;
    array_capacity::ResizeStorage(heap, InlineData(), N, numToKeep, newCount, sizeof(T));
    heap_ = static_cast<T*>(heap);
  }

  // Frees the heap block; the storage is inline afterwards.
  void Release() {
    MemoryFree(heap_);
    heap_ = nullptr;
  }

  // Takes other's elements (the first count of them when they are inline), leaving other
  // without a heap block. This storage must have none.
  void TakeFrom(InlineWordStorage& other, int64 count) {
    heap_ = other.heap_;
    other.heap_ = nullptr;
    if (heap_ == nullptr && count > 0) {
      std::memcpy(inlineElements_, other.inlineElements_, static_cast<uint64>(count) * sizeof(T));
    }
  }

 private:
  alignas(T) unsigned char inlineElements_[N * sizeof(T)];
  T* heap_ = nullptr;
};

template <typename T>
class InlineWordStorage<T, 0> {
 public:
  static constexpr int32 kInlineCount = 0;

  InlineWordStorage() = default;
  InlineWordStorage(const InlineWordStorage&) = delete;
  InlineWordStorage& operator=(const InlineWordStorage&) = delete;
  ~InlineWordStorage() { MemoryFree(heap_); }

  T* Data() const { return heap_; }
  T* Heap() const { return heap_; }
  T* InlineData() const { return nullptr; }

  void Resize(int64 numToKeep, int64 newCount) {
    void* heap = heap_;
    array_capacity::ResizeStorage(heap, nullptr, 0, numToKeep, newCount, sizeof(T));
    heap_ = static_cast<T*>(heap);
  }

  void Release() {
    MemoryFree(heap_);
    heap_ = nullptr;
  }

  void TakeFrom(InlineWordStorage& other, int64) {
    heap_ = other.heap_;
    other.heap_ = nullptr;
  }

 private:
  T* heap_ = nullptr;
};

}  // namespace keel
