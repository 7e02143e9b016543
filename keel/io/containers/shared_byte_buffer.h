// SharedByteBuffer: a reference-counted byte payload of up to 2^40 - 1 bytes that owns its
// memory, borrows it, or views into a parent buffer; and SharedByteBufferRef, one reference.
#pragma once

#include <atomic>
#include <utility>

#include "keel/base/types.h"

namespace keel {

template <typename T>
class StatusOrValue;

class SharedByteBuffer {
 public:
  static constexpr uint64 kMaxSize = (uint64(1) << 40) - 1;
  static constexpr uint8 kOwnsData = 1;

  // Made in place with a reference count of 0: whoever stores the pointer adds the first.
  SharedByteBuffer() = default;
  // A view of the parent's bytes; holds one reference to the parent.
  SharedByteBuffer(void* data, uint64 size, SharedByteBuffer* parent);
  // Wraps existing memory; flags kOwnsData takes ownership.
  SharedByteBuffer(void* data, uint64 size, uint8 flags);
  // An owned copy of size bytes at source.
  SharedByteBuffer(const void* source, uint64 size);
  // size owned bytes, not initialised.
  explicit SharedByteBuffer(uint64 size);
  SharedByteBuffer(const SharedByteBuffer&) = delete;
  SharedByteBuffer& operator=(const SharedByteBuffer&) = delete;

  // Made on the heap with a reference count of 1. A size above kMaxSize gives null.
  static SharedByteBuffer* MakeView(void* data, uint64 size, SharedByteBuffer* parent);
  static SharedByteBuffer* MakeOwning(void* data, uint64 size);
  static SharedByteBuffer* MakeBorrowing(void* data, uint64 size);
  static SharedByteBuffer* MakeCopy(const void* source, uint64 size);
  static SharedByteBuffer* MakeAllocated(uint64 size);
  static SharedByteBuffer* MakeEmpty();

  void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference (the count must be above 0: checked); the last one frees the owned
  // data, releases the parent and frees the object. Returns the references left.
  int32 Release();

  // Hands an owned block to the caller, who frees it with MemoryFree: the buffer is left empty
  // (no data, size 0, owning nothing). A buffer that borrows or views its bytes has none to
  // hand over: code 11 (invalid argument), and the buffer is unchanged.
  StatusOrValue<uint8*> DetachData();

  // Copies borrowed or viewed bytes into memory of its own (the size stays); an owning
  // buffer is left as it is. A view lets its parent go.
  void MakeOwned();

  uint8* Data() const { return static_cast<uint8*>(data_); }
  uint64 Size() const { return sizeLow_ | (uint64(sizeHigh_) << 32); }
  int32 RefCount() const { return refCount_.load(std::memory_order_relaxed); }
  SharedByteBuffer* Parent() const { return parent_; }
  bool OwnsData() const { return (flags_ & kOwnsData) != 0; }
  uint32 SizeLow() const { return sizeLow_; }
  uint8 SizeHigh() const { return sizeHigh_; }

 private:
  ~SharedByteBuffer() = default;
  void SetSize(uint64 size);
  static SharedByteBuffer* OnHeap(SharedByteBuffer* placed);

  void* data_ = nullptr;
  uint32 sizeLow_ = 0;
  std::atomic<int32> refCount_{0};
  SharedByteBuffer* parent_ = nullptr;
  uint8 sizeHigh_ = 0;
  uint8 flags_ = 0;
};

// One counted reference to a buffer: copies add a reference, moves take it over, and the
// destructor releases it.
class SharedByteBufferRef {
 public:
  SharedByteBufferRef() = default;
  // Takes over a reference the caller already holds (as the Make functions return).
  static SharedByteBufferRef Adopt(SharedByteBuffer* buffer) { return SharedByteBufferRef(buffer); }
  // Adds a reference of its own.
  static SharedByteBufferRef Share(SharedByteBuffer* buffer) {
    if (buffer != nullptr) buffer->AddRef();
    return SharedByteBufferRef(buffer);
  }
  SharedByteBufferRef(const SharedByteBufferRef& other) : buffer_(other.buffer_) {
    if (buffer_ != nullptr) buffer_->AddRef();
  }
  SharedByteBufferRef(SharedByteBufferRef&& other) noexcept
      : buffer_(std::exchange(other.buffer_, nullptr)) {}
  SharedByteBufferRef& operator=(SharedByteBufferRef other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
  }
  ~SharedByteBufferRef() { Reset(); }

  void Reset() {
    if (buffer_ != nullptr) std::exchange(buffer_, nullptr)->Release();
  }
  // Gives the reference to the caller.
  SharedByteBuffer* Detach() { return std::exchange(buffer_, nullptr); }

  SharedByteBuffer* Get() const { return buffer_; }
  SharedByteBuffer* operator->() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  explicit SharedByteBufferRef(SharedByteBuffer* buffer) : buffer_(buffer) {}

  SharedByteBuffer* buffer_ = nullptr;
};

}  // namespace keel
