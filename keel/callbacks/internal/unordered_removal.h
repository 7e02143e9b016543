// RemoveUnorderedWhere: the removal pass of the callback arrays, which drops every entry a test
// picks and fills each hole with the last entry, since their order does not matter.
#pragma once

#include "keel/base/types.h"

namespace keel::internal {

// Removes every element for which drop(element) is true, each through RemoveAtUnordered with
// allowShrink; returns how many were removed. The element moved into a hole is tested too.
template <typename Array, typename Drop>
int32 RemoveUnorderedWhere(Array& array, Drop drop, bool allowShrink) {
  int32 removed = 0;
  for (int32 i = 0; i < array.Count();) {
    if (drop(array[i])) {
      array.RemoveAtUnordered(i, 1, allowShrink);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

}  // namespace keel::internal
