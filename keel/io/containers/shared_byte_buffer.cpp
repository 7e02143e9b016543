/*
 * Implements the counted buffer: construction in its owning, borrowing and viewing forms, the
 * change from borrowed to owned bytes, and the release that tears it down. The constructors leave
 * the count at 0 and the Make functions raise it to 1 through OnHeap. The ownership flag alone
 * decides whether the last Release frees the bytes, so MakeOwned and DetachData must change it
 * together with the data pointer.
 */
#include "keel/io/containers/shared_byte_buffer.h"

#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/io/containers/operation_status.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

SharedByteBuffer::SharedByteBuffer(void* data, uint64 size, SharedByteBuffer* parent)
    : data_(data), parent_(parent) {
  SetSize(size);
  // The viewed bytes belong to the parent, so this reference keeps them valid until the view is
  // released or made owned.
  if (parent_ != nullptr) parent_->AddRef();
}

SharedByteBuffer::SharedByteBuffer(void* data, uint64 size, uint8 flags)
    : data_(data), flags_(flags) {
  SetSize(size);
}

SharedByteBuffer::SharedByteBuffer(const void* source, uint64 size) : flags_(kOwnsData) {
  // The size is checked before memory is requested for it.
  SetSize(size);
  data_ = MemoryAlloc(size, 0);
  if (size != 0) std::memcpy(data_, source, size);
}

SharedByteBuffer::SharedByteBuffer(uint64 size) : flags_(kOwnsData) {
  SetSize(size);
  data_ = MemoryAlloc(size, 0);
}

void SharedByteBuffer::SetSize(uint64 size) {
  KEEL_CHECKF(size <= kMaxSize, "a buffer of %llu bytes is over the 40-bit limit",
              static_cast<unsigned long long>(size));
  // The size is kept as 32 low and 8 high bits: 2^32 + 5 is stored as low 5 and high 1.
  sizeLow_ = static_cast<uint32>(size);
  sizeHigh_ = static_cast<uint8>(size >> 32);
}

void SharedByteBuffer::MakeOwned() {
  if (OwnsData()) return;
  const uint64 size = Size();
  void* copy = MemoryAlloc(size, 0);
  if (size != 0) std::memcpy(copy, data_, size);
  data_ = copy;
  flags_ |= kOwnsData;
  // The parent goes last, after the copy is made, because its release may free the bytes just
  // read. The field is cleared first so that the final Release does not drop the same reference
  // again.
  if (SharedByteBuffer* parent = parent_) {
    parent_ = nullptr;
    parent->Release();
  }
}

SharedByteBuffer* SharedByteBuffer::OnHeap(SharedByteBuffer* placed) {
  // A relaxed store is enough, since no other thread has the pointer yet.
  placed->refCount_.store(1, std::memory_order_relaxed);
  return placed;
}

// Each maker refuses an oversized buffer before anything is allocated, so a size read from
// outside cannot reach the checked error of the constructors.
SharedByteBuffer* SharedByteBuffer::MakeView(void* data, uint64 size, SharedByteBuffer* parent) {
  if (size > kMaxSize) return nullptr;
  return OnHeap(new SharedByteBuffer(data, size, parent));
}

SharedByteBuffer* SharedByteBuffer::MakeOwning(void* data, uint64 size) {
  // On null nothing has been taken over, so the block still belongs to the caller.
  if (size > kMaxSize) return nullptr;
  return OnHeap(new SharedByteBuffer(data, size, kOwnsData));
}

SharedByteBuffer* SharedByteBuffer::MakeBorrowing(void* data, uint64 size) {
  if (size > kMaxSize) return nullptr;
  return OnHeap(new SharedByteBuffer(data, size, uint8(0)));
}

SharedByteBuffer* SharedByteBuffer::MakeCopy(const void* source, uint64 size) {
  if (size > kMaxSize) return nullptr;
  return OnHeap(new SharedByteBuffer(source, size));
}

SharedByteBuffer* SharedByteBuffer::MakeAllocated(uint64 size) {
  if (size > kMaxSize) return nullptr;
  return OnHeap(new SharedByteBuffer(size));
}

SharedByteBuffer* SharedByteBuffer::MakeEmpty() { return OnHeap(new SharedByteBuffer()); }

int32 SharedByteBuffer::Release() {
  KEEL_CHECK_MSG(refCount_.load(std::memory_order_relaxed) > 0,
                 "releasing a buffer that has no references");
  // fetch_sub returns the count before the drop, hence the - 1. The acquire-release order lets the
  // thread that reaches 0 see the other holders' writes before it frees anything.
  const int32 left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    if (OwnsData()) MemoryFree(data_);
    // May free the parent in turn, and so on up a chain of views.
    if (parent_ != nullptr) parent_->Release();
    delete this;
  }
  return left;
}

StatusOrValue<uint8*> SharedByteBuffer::DetachData() {
  if (!OwnsData()) {
    return StatusOrValue<uint8*>::FromError(
        OperationStatus(StatusCode::kInvalidArgument,
                        WideString(u"the buffer does not own its bytes, so there is nothing to take")));
  }
  uint8* data = Data();
  // Pointer, size and flag are cleared together so that a later Release does not free the block
  // the caller now has. The reference count is untouched: the emptied object must still be
  // released.
  data_ = nullptr;
  SetSize(0);
  flags_ = 0;
  return StatusOrValue<uint8*>::FromValue(data);
}

}  // namespace keel
