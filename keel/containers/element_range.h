// ElementRange: a non-owning view of a run of elements {first; count}, with clamped slicing.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

template <typename T>
class ElementRange {
 public:
  ElementRange(T* first, int32 count) : first_(first), count_(count) {
    KEEL_CHECKF(count >= 0, "negative range count %d", count);
  }

  T* Data() const { return first_; }
  int32 Count() const { return count_; }
  T* begin() const { return first_; }
  T* end() const { return first_ + count_; }

  // The part from start of at most n elements, clamped to the range; both are taken as
  // unsigned, so a negative start or n counts as very large.
  ElementRange Slice(uint32 start, uint32 n) const {
    const uint32 count = static_cast<uint32>(count_);
    const uint32 s = start < count ? start : count;
    const uint32 k = n < count - s ? n : count - s;
    return ElementRange(first_ + s, static_cast<int32>(k));
  }
  void SliceInPlace(uint32 start, uint32 n) { *this = Slice(start, n); }

 private:
  T* first_;
  int32 count_;
};

}  // namespace keel
