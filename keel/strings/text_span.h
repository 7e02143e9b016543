// TextSpan: a non-owning view of UTF-16 (or, as NarrowTextSpan, 8-bit) units, with no
// terminator implied, and its clamped slices.
#pragma once

#include <algorithm>
#include <cstring>

#include "keel/platform/check.h"
#include "keel/platform/text_functions.h"
#include "keel/platform/types.h"

namespace keel {

template <typename Unit>
struct BasicTextSpan {
  BasicTextSpan() = default;
  // The units up to the first zero; a null text gives {null, 0}.
  BasicTextSpan(const Unit* text) : data(text), length(text != nullptr ? Measure(text) : 0) {}
  BasicTextSpan(const Unit* units, int32 count) : data(units), length(count) {}

  // Slices share the units; counts are clamped to the span.
  BasicTextSpan Left(int32 n) const { return {data, Clamp(n)}; }
  BasicTextSpan DropLast(int32 n) const { return {data, Clamp(int64(length) - n)}; }
  BasicTextSpan Right(int32 n) const {
    const int32 c = Clamp(n);
    return {data + (length - c), c};
  }
  BasicTextSpan DropFirst(int32 n) const {
    const int32 c = Clamp(int64(length) - n);
    return {data + (length - c), c};
  }
  void LeftInPlace(int32 n) { *this = Left(n); }
  void DropLastInPlace(int32 n) { *this = DropLast(n); }
  void RightInPlace(int32 n) { *this = Right(n); }
  void DropFirstInPlace(int32 n) { *this = DropFirst(n); }

  const Unit* data = nullptr;
  int32 length = 0;

 private:
  int32 Clamp(int64 n) const { return int32(std::clamp<int64>(n, 0, length)); }
  static int32 Measure(const Unit* text) {
    uint64 n;
    if constexpr (sizeof(Unit) == 1) {
      n = std::strlen(text);
    } else {
      n = TextLength(text);
    }
    KEEL_CHECK_MSG(n <= 0x7fffffffu, "text too long for a span");
    return int32(n);
  }
};

using TextSpan = BasicTextSpan<char16>;
using NarrowTextSpan = BasicTextSpan<char8>;

}  // namespace keel
