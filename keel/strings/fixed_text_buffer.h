// FixedTextBuffer: a fixed array of N units that always holds a terminated text, for texts
// built on failure and crash paths where nothing may allocate.
#pragma once

#include <cstring>

#include "keel/base/text_functions.h"
#include "keel/base/types.h"

namespace keel {

template <typename Unit, int32 N>
struct FixedTextBuffer {
  static_assert(N > 0, "a fixed text buffer needs room for its terminator");

  // Copies at most N - 1 units of source, fills the rest with zeros and terminates.
  void Assign(const Unit* source) {
    if constexpr (sizeof(Unit) == 1) {
      std::strncpy(units, source, N);
    } else {
      TextCopyN(units, source, N - 1);
    }
    units[N - 1] = 0;
  }

  Unit units[N];
};

}  // namespace keel
