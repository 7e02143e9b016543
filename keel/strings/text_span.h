// TextSpan: a non-owning view of UTF-16 (or, as NarrowTextSpan, 8-bit) units, with no
// terminator implied, its clamped slices, searches, comparisons and trims.
#pragma once

#include <algorithm>
#include <cstring>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/base/types.h"
#include "keel/strings/compare_no_case.h"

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
  // Without clamping: n must lie in [0, length]. Skip answers the bytes it passed over.
  int32 SkipUnchecked(int32 n) {
    data += n;
    length -= n;
    return n * static_cast<int32>(sizeof(Unit));
  }
  void ShortenUnchecked(int32 n) { length -= n; }
  // s = min(start, length) and min(n, length - s) units from there, both compared as unsigned
  // values: a negative start selects the end, a negative n the rest.
  BasicTextSpan Mid(uint32 start, uint32 n) const {
    const uint32 s = std::min(start, uint32(length));
    return {data + s, int32(std::min(n, uint32(length) - s))};
  }

  // The first (last) index of c; false, with *outIndex = -1, when it is absent.
  bool FindChar(Unit c, int32* outIndex) const {
    for (int32 i = 0; i < length; ++i) {
      if (data[i] == c) return *outIndex = i, true;
    }
    return *outIndex = -1, false;
  }
  bool FindLastChar(Unit c, int32* outIndex) const {
    for (int32 i = length - 1; i >= 0; --i) {
      if (data[i] == c) return *outIndex = i, true;
    }
    return *outIndex = -1, false;
  }
  bool StartsWithChar(Unit c) const { return length > 0 && data[0] == c; }
  bool EndsWithChar(Unit c) const { return length > 0 && data[length - 1] == c; }

  // The comparisons run over the units of the spans (up to a zero among them, like the C
  // runtime's bounded comparisons); ignoreCase folds ASCII letters.
  bool StartsWith(BasicTextSpan prefix, bool ignoreCase) const {
    return prefix.length >= 0 && prefix.length <= length &&
           CompareN(data, prefix.data, prefix.length, ignoreCase) == 0;
  }
  bool EndsWith(BasicTextSpan suffix, bool ignoreCase) const {
    return suffix.length >= 0 && suffix.length <= length &&
           CompareN(data + (length - suffix.length), suffix.data, suffix.length, ignoreCase) == 0;
  }
  bool Equals(BasicTextSpan other, bool ignoreCase) const {
    return length == other.length && CompareN(data, other.data, length, ignoreCase) == 0;
  }
  // The first difference; when one span is a prefix of the other, -1 for the shorter.
  int32 Compare(BasicTextSpan other, bool ignoreCase) const {
    const int32 d = CompareN(data, other.data, std::min(length, other.length), ignoreCase);
    if (d != 0 || length == other.length) return d;
    return length < other.length ? -1 : 1;
  }

  // Without the leading (trailing) white space: the library's set for UTF-16 units, the C
  // locale's for 8-bit ones. Nothing is copied.
  BasicTextSpan TrimStart() const {
    int32 i = 0;
    while (i < length && IsSpace(data[i])) ++i;
    return {data + i, length - i};
  }
  BasicTextSpan TrimEnd() const {
    int32 n = length;
    while (n > 0 && IsSpace(data[n - 1])) --n;
    return {data, n};
  }
  BasicTextSpan Trim() const { return TrimStart().TrimEnd(); }
  void TrimStartInPlace() { *this = TrimStart(); }
  void TrimEndInPlace() { *this = TrimEnd(); }
  void TrimInPlace() { *this = Trim(); }

  const Unit* data = nullptr;
  int32 length = 0;

 private:
  int32 Clamp(int64 n) const { return int32(std::clamp<int64>(n, 0, length)); }
  static bool IsSpace(Unit c) {
    if constexpr (sizeof(Unit) == 1) {
      return c == ' ' || (c >= '\t' && c <= '\r');
    } else {
      return IsWhiteSpace(c);
    }
  }
  static int32 CompareN(const Unit* a, const Unit* b, int32 n, bool ignoreCase) {
    if (n <= 0) return 0;
    if constexpr (sizeof(Unit) == 1) {
      return ignoreCase ? TextCompareNoCaseN(a, b, uint64(n)) : std::strncmp(a, b, size_t(n));
    } else {
      return ignoreCase ? StringCompareNoCaseN(a, b, uint64(n)) : TextCompareN(a, b, uint64(n));
    }
  }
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
