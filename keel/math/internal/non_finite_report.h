// The report of a non-finite conversion result shared by the angle and direction conversions:
// a non-fatal check under ReportNaNAsCheck, otherwise one message per process and kind.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel::math_internal {

// first and second are value lists (count 3 or 4) formatted into the message's two texts.
void ReportNonFinite(std::atomic<uint8>* reportedOnce, const char16* message, const float* first,
                     int32 firstCount, const float* second, int32 secondCount);

inline bool AllFinite(const float* values, int32 count) {
  for (int32 i = 0; i < count; ++i) {
    if (!__builtin_isfinite(values[i])) return false;
  }
  return true;
}

}  // namespace keel::math_internal
