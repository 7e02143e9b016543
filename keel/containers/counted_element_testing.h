// An element type for the container tests: it owns heap memory and counts its live instances,
// so that lost elements and double destruction show in the count and leaks under asan.
#pragma once

#include "keel/base/types.h"

namespace keel::internal {

struct CountedElement {
  inline static int live = 0;

  explicit CountedElement(int32 v) : value(new int32(v)) { ++live; }
  CountedElement(const CountedElement& other) : value(new int32(*other.value)) { ++live; }
  CountedElement(CountedElement&& other) noexcept : value(other.value) {
    other.value = nullptr;
    ++live;
  }
  CountedElement& operator=(const CountedElement&) = delete;
  ~CountedElement() {
    delete value;
    --live;
  }
  bool operator==(const CountedElement& other) const { return *value == *other.value; }

  int32* value;
};

}  // namespace keel::internal
