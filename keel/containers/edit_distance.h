// LevenshteinDistance: the edit distance (unit-cost insertions, deletions and substitutions)
// between two sequences, for int32 arrays and, through WideString, for UTF-16 text.
#pragma once

#include <limits>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Elements are compared exactly with ==. Keeps one row of lengthB + 1 distances, not the
// whole matrix: O(lengthA * lengthB) time, O(lengthB) memory.
template <typename T>
int32 LevenshteinDistance(const T* a, int32 lengthA, const T* b, int32 lengthB) {
  if (lengthA == 0) return lengthB;
  if (lengthB == 0) return lengthA;
  KEEL_CHECKF(lengthA > 0 && lengthB > 0 && lengthB < std::numeric_limits<int32>::max(),
              "edit distance of %d and %d elements", lengthA, lengthB);
  // row[j] is the distance between the first i - 1 elements of a and the first j of b while
  // row[0, j) already holds the values for the first i elements.
  GrowableArray<int32> row;
  row.AppendUnset(lengthB + 1);
  for (int32 j = 0; j <= lengthB; ++j) row[j] = j;
  for (int32 i = 1; i <= lengthA; ++i) {
    const T& x = a[i - 1];
    int32 left = i;
    for (int32 j = 0; j < lengthB; ++j) {
      const int32 diagonal = row[j];
      int32 value = diagonal;
      if (!(b[j] == x)) {
        const int32 above = row[j + 1];
        value = left < diagonal ? left : diagonal;
        if (above < value) value = above;
        value += 1;
      }
      row[j] = left;
      left = value;
    }
    row[lengthB] = left;
  }
  return row[lengthB];
}

inline int32 LevenshteinDistance(const GrowableArray<int32>& a, const GrowableArray<int32>& b) {
  return LevenshteinDistance(a.Data(), a.Count(), b.Data(), b.Count());
}

}  // namespace keel
