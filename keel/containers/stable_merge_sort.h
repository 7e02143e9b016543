// StableMergeSort: a stable sort in place that needs no extra memory, merging runs of doubling
// width by binary searches and rotations; RotateRange, the rotation it merges with.
#pragma once

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/internal/swap_element_bytes.h"

namespace keel {

// Rotates [lo, hi) right by k (0 <= k <= hi - lo): the element at relative position p goes to
// (p + k) mod (hi - lo). Runs gcd(length, k) cycles through one temporary; every element is
// moved once.
template <typename T>
void RotateRange(T* lo, T* hi, int64 k) {
  const int64 length = hi - lo;
  KEEL_CHECKF(k >= 0 && k <= length, "rotation by %lld of %lld elements", static_cast<long long>(k),
              static_cast<long long>(length));
  if (k == 0 || k == length) return;
  int64 cycles = length;
  for (int64 b = k; b != 0;) {
    const int64 rest = cycles % b;
    cycles = b;
    b = rest;
  }
  alignas(T) unsigned char carried[sizeof(T)];
  for (int64 c = 0; c < cycles; ++c) {
    // Slot c is emptied into the temporary; each slot then takes the element k before it.
    std::memcpy(carried, static_cast<const void*>(lo + c), sizeof(T));
    int64 hole = c;
    for (;;) {
      int64 source = hole - k;
      if (source < 0) source += length;
      if (source == c) break;
      std::memcpy(static_cast<void*>(lo + hole), static_cast<const void*>(lo + source), sizeof(T));
      hole = source;
    }
    std::memcpy(static_cast<void*>(lo + hole), carried, sizeof(T));
  }
}

// Sorts [first, first + n) so that before(a, b) (a strict weak order: a comes first) holds for
// no later a and earlier b, keeping elements of equal rank in their order. First the pairs are
// settled, then runs of width 2, 4, 8, ... are merged: the left run's elements that do not come
// after the right run's head are passed by a binary search, the right run's elements that come
// before the next left element are found by another, and one rotation puts them in front of
// it. O(n log^2 n) comparisons at worst; meant for short arrays that must not allocate.
template <typename T, typename Before>
void StableMergeSort(T* first, int32 n, Before before) {
  for (int32 i = 1; i < n; i += 2) {
    if (before(first[i], first[i - 1])) internal::SwapElementBytes(first[i], first[i - 1]);
  }
  for (int64 run = 2; run < n; run *= 2) {
    for (int64 start = 0; start < n; start += 2 * run) {
      int64 i = start;
      int64 j = start + run;
      const int64 end = start + 2 * run < n ? start + 2 * run : n;
      while (j < end && i < j) {
        // The first element of [i, j) that first[j] comes before.
        for (int64 high = j; i < high;) {
          const int64 middle = i + (high - i) / 2;
          if (before(first[j], first[middle])) {
            high = middle;
          } else {
            i = middle + 1;
          }
        }
        if (i == j) break;
        // The number of leading elements of [j, end) that come before first[i]; at least 1.
        int64 low = j + 1;
        for (int64 high = end; low < high;) {
          const int64 middle = low + (high - low) / 2;
          if (before(first[middle], first[i])) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        const int64 k = low - j;
        RotateRange(first + i, first + j + k, k);
        i += k + 1;
        j += k;
      }
    }
  }
}

}  // namespace keel
