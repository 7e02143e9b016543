// LowerBound, UpperBound and BinarySearch over sorted ranges: branch-free halving searches,
// plain (operator<), with a key projection, or with an ordering predicate.
#pragma once

#include <type_traits>

#include "keel/base/types.h"

namespace keel {

// Positions have the type of count (int32 for arrays, int64 for larger ranges). Each search
// starts with first = 0 and size = count and, while size > 0, advances first by size - half
// when the element at first + half lies before the value (UpperBound: is not after it), then
// halves size; the number of comparisons depends only on count.
//
// before(a, b) is the ordering: true when a comes before b.

// The first position whose element is not before value; count when there is none.
template <typename T, typename Index, typename V, typename Before>
Index LowerBoundBy(const T* elements, Index count, const V& value, Before before) {
  Index first = 0;
  Index size = count;
  while (size > 0) {
    const Index half = size / 2;
    first += before(elements[first + half], value) ? size - half : 0;
    size = half;
  }
  return first;
}

// The first position whose element comes after value; count when there is none.
template <typename T, typename Index, typename V, typename Before>
Index UpperBoundBy(const T* elements, Index count, const V& value, Before before) {
  Index first = 0;
  Index size = count;
  while (size > 0) {
    const Index half = size / 2;
    first += !before(value, elements[first + half]) ? size - half : 0;
    size = half;
  }
  return first;
}

// The LowerBound position when its element is equivalent to value, else -1.
template <typename T, typename Index, typename V, typename Before>
Index BinarySearchBy(const T* elements, Index count, const V& value, Before before) {
  const Index at = LowerBoundBy(elements, count, value, before);
  return at < count && !before(value, elements[at]) ? at : Index(-1);
}

namespace internal {
struct PlainLess {
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return a < b;
  }
};
// Orders elements by projection(element); a bare value is compared as it stands.
template <typename Projection>
struct ProjectedLess {
  Projection projection;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return Key(a) < Key(b);
  }
  template <typename X>
  decltype(auto) Key(const X& x) const {
    if constexpr (std::is_invocable_v<const Projection&, const X&>) {
      return projection(x);
    } else {
      return (x);
    }
  }
};
}  // namespace internal

template <typename T, typename Index, typename V>
Index LowerBound(const T* elements, Index count, const V& value) {
  return LowerBoundBy(elements, count, value, internal::PlainLess{});
}
template <typename T, typename Index, typename V>
Index UpperBound(const T* elements, Index count, const V& value) {
  return UpperBoundBy(elements, count, value, internal::PlainLess{});
}
template <typename T, typename Index, typename V>
Index BinarySearch(const T* elements, Index count, const V& value) {
  return BinarySearchBy(elements, count, value, internal::PlainLess{});
}

// The elements are ordered by projection(element) < value.
template <typename T, typename Index, typename V, typename Projection>
Index LowerBoundByKey(const T* elements, Index count, const V& value, Projection projection) {
  return LowerBoundBy(elements, count, value, internal::ProjectedLess<Projection>{projection});
}
template <typename T, typename Index, typename V, typename Projection>
Index UpperBoundByKey(const T* elements, Index count, const V& value, Projection projection) {
  return UpperBoundBy(elements, count, value, internal::ProjectedLess<Projection>{projection});
}
template <typename T, typename Index, typename V, typename Projection>
Index BinarySearchByKey(const T* elements, Index count, const V& value, Projection projection) {
  return BinarySearchBy(elements, count, value, internal::ProjectedLess<Projection>{projection});
}

}  // namespace keel
