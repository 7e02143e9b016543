// The in-place sorts of contiguous ranges: IntroSort, HeapSort, Heapify, and the IsSorted and
// IsHeap checks, for any element type and ordering.
#pragma once

#include <cmath>
#include <type_traits>

#include "keel/base/types.h"
#include "keel/containers/internal/swap_element_bytes.h"

namespace keel {

// Every algorithm takes a predicate before(a, b), true when a comes before b (a strict weak
// order; ascending order is a < b). Elements are exchanged by their bytes, never copied or
// moved through their constructors. None of them allocates.

// The number of partition rounds IntroSort allows on the way down before it heap-sorts a
// range: twice the natural logarithm of the count (in single precision), truncated.
inline int32 IntroSortDepthBudget(int32 count) {
  return static_cast<int32>(2.0f * std::log(static_cast<float>(count)));
}

namespace internal {

// Moves element k of the heap [0, m) down while it comes before its larger child; the root of
// the heap comes last by before. On ties the right child is taken.
template <typename T, typename Before>
void SiftDownForHeapSort(T* first, int64 k, int64 m, Before& before) {
  for (int64 c = 2 * k + 1; c < m; c = 2 * k + 1) {
    if (c + 1 < m && !before(first[c + 1], first[c])) ++c;
    if (!before(first[k], first[c])) return;
    SwapElementBytes(first[k], first[c]);
    k = c;
  }
}

// Partitions (lo, hi] around the pivot, which stays at lo and must not move meanwhile. After it
// no element of (lo, j] comes after the pivot, none of [i, hi] comes before it, and the
// elements between j and i are equal to it; j may be lo and i may be hi + 1. Elements equal to
// the pivot stop neither scan, so a range of equal elements is done in one pass.
template <typename T, typename Pivot, typename Before>
inline void PartitionAround(T* lo, T* hi, const Pivot& pivot, Before& before, T*& i, T*& j) {
  i = lo + 1;
  j = hi;
  // The first scans need their bounds only when nothing at the far end would stop them: an
  // element after the pivot at hi stops the upward scan by hi at the latest, one before it at
  // lo + 1 the downward scan by lo + 1, so each scan then runs without the bound's test.
  if (before(pivot, *hi)) {
    while (!before(pivot, *i)) ++i;
  } else {
    while (i <= hi && !before(pivot, *i)) ++i;
  }
  if (before(lo[1], pivot)) {
    while (!before(*j, pivot)) --j;
  } else {
    while (j > lo && !before(*j, pivot)) --j;
  }
  // For a strict weak order i and j never meet; for any other predicate the range ends up
  // unsorted, but every scan still stays inside it.
  while (i < j) {
    SwapElementBytes(*i, *j);
    // After an exchange the element at j comes after the pivot and the one where i was comes
    // before it, so each scan stops by the predicate before it could pass a bound.
    do {
      ++i;
    } while (!before(pivot, *i));
    do {
      --j;
    } while (!before(*j, pivot));
  }
}

// Small plain elements are compared against a copy of the pivot, which the compiler keeps in a
// register; others against the pivot in place.
template <typename T>
inline constexpr bool kPivotCopied = std::is_trivially_copyable_v<T> && sizeof(T) <= 16;

// The selection sort below for a count known when it compiles, for small plain elements: its
// loops unroll into conditional moves, so a short range costs no mispredicted loop exit, only
// the jump to its count. The exchange goes through the copy of the maximum, so an element that
// is already last is written back as it was.
template <int32 N, typename T, typename Before>
inline void SelectionSortFixed(T* lo, Before& before) {
#pragma GCC unroll 8
  for (int32 top = N - 1; top > 0; --top) {
    int32 last = 0;
    T lastValue = lo[0];
#pragma GCC unroll 8
    for (int32 k = 1; k <= top; ++k) {
      const T value = lo[k];
      const bool later = before(lastValue, value);
      last = later ? k : last;
      lastValue = later ? value : lastValue;
    }
    lo[last] = lo[top];
    lo[top] = lastValue;
  }
}

// Selection sort of [lo, hi]: the last element by before (the first of equal ones) goes to the
// end. The running maximum of a small plain type is held as a copy, so that each comparison
// waits on a register rather than on a load through the pointer just chosen.
template <typename T, typename Before>
inline void SelectionSortShort(T* lo, T* hi, Before& before) {
  if constexpr (kPivotCopied<T>) {
    switch (hi - lo + 1) {
      case 2: return SelectionSortFixed<2>(lo, before);
      case 3: return SelectionSortFixed<3>(lo, before);
      case 4: return SelectionSortFixed<4>(lo, before);
      case 5: return SelectionSortFixed<5>(lo, before);
      case 6: return SelectionSortFixed<6>(lo, before);
      case 7: return SelectionSortFixed<7>(lo, before);
      case 8: return SelectionSortFixed<8>(lo, before);
      default: break;
    }
  }
  for (; hi > lo; --hi) {
    T* last = lo;
    if constexpr (kPivotCopied<T>) {
      T lastValue = *lo;
      for (T* p = lo + 1; p <= hi; ++p) {
        const T value = *p;
        const bool later = before(lastValue, value);
        last = later ? p : last;
        lastValue = later ? value : lastValue;
      }
    } else {
      for (T* p = lo + 1; p <= hi; ++p) last = before(*last, *p) ? p : last;
    }
    if (last != hi) SwapElementBytes(*last, *hi);
  }
}

}  // namespace internal

// Sorts [first, first + count) by before with a heap: O(n log n), not stable.
template <typename T, typename Before>
void HeapSort(T* first, int32 count, Before before) {
  if (count < 2) return;
  for (int64 k = (count - 2) / 2; k >= 0; --k)
    internal::SiftDownForHeapSort(first, k, count, before);
  for (int64 last = count - 1; last >= 1; --last) {
    internal::SwapElementBytes(first[0], first[last]);
    internal::SiftDownForHeapSort(first, 0, last, before);
  }
}

// Rearranges [first, first + count) into a heap whose root (index 0) comes first by before:
// with a < b the smallest element is first and every element is at least its parent.
template <typename T, typename Before>
void Heapify(T* first, int32 count, Before before) {
  for (int64 start = (count - 2) / 2; start >= 0; --start) {
    int64 k = start;
    for (int64 c = 2 * k + 1; c < count; c = 2 * k + 1) {
      if (c + 1 < count && !before(first[c], first[c + 1])) ++c;
      if (!before(first[c], first[k])) break;
      internal::SwapElementBytes(first[k], first[c]);
      k = c;
    }
  }
}

// True when no element comes before its parent by before.
template <typename T, typename Before>
bool IsHeap(const T* first, int32 count, Before before) {
  for (int64 i = 1; i < count; ++i) {
    if (before(first[i], first[(i - 1) / 2])) return false;
  }
  return true;
}

// True when no element comes before its predecessor by before.
template <typename T, typename Before>
bool IsSorted(const T* first, int32 count, Before before) {
  for (int64 i = 1; i < count; ++i) {
    if (before(first[i], first[i - 1])) return false;
  }
  return true;
}

// Sorts [first, first + count) by before: a quicksort around the middle element with an
// explicit stack of ranges, a selection sort for ranges of at most 8 elements and a heap sort
// for a range that has been partitioned IntroSortDepthBudget(count) times, so that no input is
// quadratic. Not stable: of equal elements in a short range the first ends up last.
template <typename T, typename Before>
void IntroSort(T* first, int32 count, Before before) {
  using internal::SwapElementBytes;
  if (count < 2) return;
  struct Range {
    T* lo;
    T* hi;  // inclusive
    int32 depth;
  };
  // The larger part is deferred and the smaller one sorted first, so at most about log2(count)
  // ranges wait here.
  Range pending[32];
  int32 pendingCount = 0;
  pending[pendingCount++] = {first, first + count - 1, IntroSortDepthBudget(count)};
  while (pendingCount > 0) {
    const Range range = pending[--pendingCount];
    T* lo = range.lo;
    T* hi = range.hi;
    int32 depth = range.depth;
    for (;;) {
      const int32 n = static_cast<int32>(hi - lo + 1);
      if (depth == 0) {
        HeapSort(lo, n, before);
        break;
      }
      if (n <= 8) {
        internal::SelectionSortShort(lo, hi, before);
        break;
      }
      SwapElementBytes(lo[n / 2], *lo);
      T* i;
      T* j;
      if constexpr (internal::kPivotCopied<T>) {
        const T pivot = *lo;
        internal::PartitionAround(lo, hi, pivot, before, i, j);
      } else {
        internal::PartitionAround(lo, hi, *lo, before, i, j);
      }
      if (j != lo) SwapElementBytes(*lo, *j);
      --depth;
      // [lo, j) holds no element after the pivot, [i, hi] none before it.
      const int32 leftCount = static_cast<int32>(j - lo);
      const int32 rightCount = static_cast<int32>(hi - i + 1);
      const bool rightLarger = rightCount > leftCount;
      T* largerLo = rightLarger ? i : lo;
      const int32 largerCount = rightLarger ? rightCount : leftCount;
      T* smallerLo = rightLarger ? lo : i;
      const int32 smallerCount = rightLarger ? leftCount : rightCount;
      if (largerCount >= 2) pending[pendingCount++] = {largerLo, largerLo + largerCount - 1, depth};
      if (smallerCount < 2) break;
      lo = smallerLo;
      hi = smallerLo + smallerCount - 1;
    }
  }
}

}  // namespace keel
