// SelfRelativeStorage: one word that holds no block, an owned heap block, or the offset from
// the word itself to elements it does not own (data that lies beside it, e.g. in a loaded image).
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

// The word is 0 (no block), even (a pointer to an owned block) or odd: then the elements lie
// at the word's own address plus (word >> 1), which may be negative. Such a block is never
// freed or reallocated. Also met as TaggedPointer.
class SelfRelativeStorage {
 public:
  SelfRelativeStorage() = default;
  SelfRelativeStorage(const SelfRelativeStorage&) = delete;
  SelfRelativeStorage& operator=(const SelfRelativeStorage&) = delete;
  ~SelfRelativeStorage();

  void* Data() const;
  bool IsSelfRelative() const { return (word_ & 1) != 0; }
  // The distance in bytes from the word to the elements; the storage must be self-relative (a
  // checked error otherwise).
  int64 Offset() const {
    KEEL_CHECK_MSG(IsSelfRelative(), "the storage holds no self-relative offset");
    return word_ >> 1;
  }

  // Refers to elements that the storage does not own, by their offset from the word; an owned
  // block is freed first.
  void SetSelfRelative(const void* elements);

  // Makes room for newCount elements of elementSize bytes. A self-relative block cannot grow
  // (a checked error) and is never shrunk.
  void Resize(int32 previousCount, int32 newCount, uint64 elementSize, uint32 alignment);

  // Takes other's block and leaves other empty. A self-relative block stays unowned: it is
  // re-expressed relative to this word.
  void MoveFrom(SelfRelativeStorage& other);

 private:
  int64 word_ = 0;
};

}  // namespace keel
