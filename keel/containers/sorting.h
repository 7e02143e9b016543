// The in-place sorts of contiguous ranges: IntroSort, HeapSort, Heapify, and the IsSorted and
// IsHeap checks, for any element type and ordering.
#pragma once

#include <cmath>
#include <type_traits>

#include "keel/base/types.h"
#include "keel/containers/internal/swap_element_bytes.h"

namespace keel {

// Every algorithm takes a predicate before(a, b), true when a comes before b (a strict weak
// order; ascending order is a < b). A predicate that is none, or answers differently when asked
// again, leaves the range unsorted, but the sorts still read and write nothing outside it and
// keep every element. Elements are exchanged by their bytes, never copied or moved through
// their constructors. None of them allocates.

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

// The scans of the partition: from i up to the first element the pivot comes before, from j
// down to the first element that comes before the pivot. Each stops at its bound too (hi + 1
// up, lo down): an element that stopped a scan once stops it again only while the predicate
// answers alike when asked again, and one that does not (a sort by times that change while it
// runs) must still leave the sort inside its range. The first element is inside it at every
// call (i <= hi, j > lo) and is read at once; after it the bound is tested once for every four
// elements while four are left, so a scan costs little more than one without the bound.
template <typename T, typename Pivot, typename Before>
inline T* ScanUpToLater(T* i, T* hi, const Pivot& pivot, Before& before) {
  if (before(pivot, *i)) return i;
  for (++i; hi - i >= 3; i += 4) {
    if (before(pivot, i[0])) return i;
    if (before(pivot, i[1])) return i + 1;
    if (before(pivot, i[2])) return i + 2;
    if (before(pivot, i[3])) return i + 3;
  }
  while (i <= hi && !before(pivot, *i)) ++i;
  return i;
}
template <typename T, typename Pivot, typename Before>
inline T* ScanDownToEarlier(T* j, T* lo, const Pivot& pivot, Before& before) {
  if (before(*j, pivot)) return j;
  for (--j; j - lo >= 4; j -= 4) {
    if (before(j[0], pivot)) return j;
    if (before(j[-1], pivot)) return j - 1;
    if (before(j[-2], pivot)) return j - 2;
    if (before(j[-3], pivot)) return j - 3;
  }
  while (j > lo && !before(*j, pivot)) --j;
  return j;
}

// Partitions (lo, hi] around the pivot, which stays at lo and must not move meanwhile. After it
// no element of (lo, j] comes after the pivot, none of [i, hi] comes before it, and the
// elements between j and i are equal to it; j may be lo and i may be hi + 1. Elements equal to
// the pivot stop neither scan, so a range of equal elements is done in one pass. For a strict
// weak order i and j never meet; for any other predicate the range ends up unsorted, but every
// scan stays inside it.
template <typename T, typename Pivot, typename Before>
inline void PartitionAround(T* lo, T* hi, const Pivot& pivot, Before& before, T*& i, T*& j) {
  i = ScanUpToLater(lo + 1, hi, pivot, before);
  j = ScanDownToEarlier(hi, lo, pivot, before);
  while (i < j) {  // so i + 1 <= j <= hi and j - 1 >= i > lo
    SwapElementBytes(*i, *j);
    i = ScanUpToLater(i + 1, hi, pivot, before);
    j = ScanDownToEarlier(j - 1, lo, pivot, before);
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
