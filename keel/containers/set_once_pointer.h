// SetOncePointer: a pointer that is stored once and then only cleared on purpose, for a
// service hooked in at start-up whose replacement while installed would be a mistake.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

template <typename T>
class SetOncePointer {
 public:
  // A non-null value only while none is stored; null only with flag 0. Either misuse is a
  // checked error.
  void Set(int32 flag, T* value) {
    if (value != nullptr) {
      KEEL_CHECK_MSG(pointer_ == nullptr, "replacing a pointer that is already set");
    } else {
      KEEL_CHECKF(flag == 0, "clearing a set-once pointer with flag %d", flag);
    }
    pointer_ = value;
  }

  T* Get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace keel
