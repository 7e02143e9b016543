/*
 * Keeps the ownership of a block in the low bit of a single word: even words are heap pointers to
 * free or reallocate, odd ones are offsets that are only read. Each change of the word first deals
 * with the block it owned.
 */
#include "keel/containers/self_relative_storage.h"

#include <cstdint>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

int64 OffsetWord(const void* from, const void* to) {
  const int64 offset = static_cast<int64>(reinterpret_cast<uintptr_t>(to) -
                                          reinterpret_cast<uintptr_t>(from));
  // Shifts as unsigned because the offset may be negative; -16 becomes -31, and -31 >> 1 gives -16
  // again.
  return static_cast<int64>(static_cast<uint64>(offset) << 1) | 1;
}

}  // namespace

SelfRelativeStorage::~SelfRelativeStorage() {
  if (!IsSelfRelative()) MemoryFree(reinterpret_cast<void*>(word_));
}

void* SelfRelativeStorage::Data() const {
  if (!IsSelfRelative()) return reinterpret_cast<void*>(word_);
  return const_cast<char*>(reinterpret_cast<const char*>(&word_)) + (word_ >> 1);
}

void SelfRelativeStorage::SetSelfRelative(const void* elements) {
  if (!IsSelfRelative()) MemoryFree(reinterpret_cast<void*>(word_));
  word_ = OffsetWord(&word_, elements);
}

void SelfRelativeStorage::Resize(int32 previousCount, int32 newCount, uint64 elementSize,
                                 uint32 alignment) {
  KEEL_CHECKF(newCount >= 0, "negative element count %d", newCount);
  if (IsSelfRelative()) {
    KEEL_CHECKF(newCount <= previousCount, "cannot grow a self-relative block from %d to %d",
                previousCount, newCount);
    return;
  }
  if (word_ == 0 && newCount == 0) return;
  void* block = MemoryRealloc(reinterpret_cast<void*>(word_),
                              static_cast<uint64>(newCount) * elementSize, alignment);
  word_ = static_cast<int64>(reinterpret_cast<uintptr_t>(block));
  // An odd address would be taken for an offset from now on, and the block would never be freed.
  KEEL_CHECK_MSG(!IsSelfRelative(), "reallocation returned an odd address");
}

void SelfRelativeStorage::MoveFrom(SelfRelativeStorage& other) {
  if (this == &other) return;
  if (!IsSelfRelative()) MemoryFree(reinterpret_cast<void*>(word_));
  // An offset counts from its own word, so it is recomputed from the absolute address; a heap
  // pointer is copied unchanged.
  word_ = other.IsSelfRelative() ? OffsetWord(&word_, other.Data()) : other.word_;
  other.word_ = 0;
}

}  // namespace keel
