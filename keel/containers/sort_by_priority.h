// SortByPriorityDescending: orders counted references to prioritised objects (localization
// providers), highest priority first, keeping objects of equal priority in their given order.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/stable_merge_sort.h"

namespace keel {

// Provider has int32 GetPriority() const (it may be virtual). Every comparison asks the
// referenced objects; an empty reference is a checked error. The references are moved by
// their bytes, so no count changes, and nothing is allocated.
template <typename Provider, RefMode Mode>
void SortByPriorityDescending(CountedRef<Provider, Mode>* items, int32 count) {
  auto priority = [](const CountedRef<Provider, Mode>& item) -> int32 {
    KEEL_CHECK_MSG(item.Get() != nullptr, "sorting a reference without an object by priority");
    return item->GetPriority();
  };
  StableMergeSort(items, count,
                  [&](const CountedRef<Provider, Mode>& a, const CountedRef<Provider, Mode>& b) {
                    return priority(a) > priority(b);
                  });
}

}  // namespace keel
