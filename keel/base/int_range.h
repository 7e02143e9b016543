// Int32Range and IntRange: two pairs of 32-bit bounds that differ in whether the upper bound
// belongs to the range, kept as two types so that neither Contains is taken for the other.
#pragma once

#include <algorithm>

#include "keel/base/types.h"

namespace keel {

// Half-open: [lower, upper).
struct Int32Range {
  int32 lower = 0;
  int32 upper = 0;

  bool Contains(int32 v) const { return lower <= v && v < upper; }
};

// Contains takes both bounds: [lower, upper]. Size, IsEmpty and Intersect treat the range as
// upper - lower positions all the same.
struct IntRange {
  int32 lower = 0;
  int32 upper = 0;

  bool Contains(int32 v) const { return lower <= v && v <= upper; }
  bool IsEmpty() const { return int64{upper} - lower < 1; }
  int32 Size() const { return static_cast<int32>(int64{upper} - lower); }
  // The common part; {0, 0} when the ranges only touch or do not meet.
  IntRange Intersect(const IntRange& other) const {
    const int32 low = std::max(lower, other.lower);
    const int32 high = std::min(upper, other.upper);
    return low < high ? IntRange{low, high} : IntRange{0, 0};
  }
  // Moves both bounds by delta; neither goes below 0 (nor past the int32 maximum).
  void Offset(int32 delta) {
    lower = Moved(lower, delta);
    upper = Moved(upper, delta);
  }

 private:
  static int32 Moved(int32 bound, int32 delta) {
    return static_cast<int32>(std::clamp<int64>(int64{bound} + delta, 0, INT32_MAX));
  }
};

}  // namespace keel
