// The one UTF-8 decoding step behind every UTF-8 to UTF-16 conversion of the library (the
// string conversions and the %hs text of formatted printing), so all decode alike.
#pragma once

#include "keel/base/types.h"

namespace keel {

// What an ill-formed form, a code point UTF-16 text does not carry (U+FFFE, U+FFFF) or a pair
// without room decodes to.
constexpr uint32 kUtf8Replacement = u'?';

constexpr bool IsUtf8Continuation(uint8 b) { return (b & 0xC0) == 0x80; }

// The bytes of the form a lead byte starts, counting the five- and six-byte forms that are no
// longer UTF-8; a continuation byte without a lead is a form of one byte.
constexpr int32 Utf8FormBytes(uint8 lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

// One step of the UTF-8 to UTF-16 walk over the form that starts at p. A form cut short (by a
// byte that cannot follow, or by the end of the input) is one "?" for its longest start that
// could still have become a character, and the walk goes on at the next byte, so no
// well-formed character after a bad byte is lost. kChecked steps check the budget and the bytes
// remaining; the others rely on the caller: at least four bytes remain and the budget holds two
// units more than the bytes left in the stretch being converted.
template <bool kWrite, bool kChecked>
[[gnu::always_inline]] inline void Utf8Step(char16*& out, int32& budget, const uint8*& p, const uint8* end) {
  auto put = [&](uint32 unit) {
    if constexpr (kWrite) *out++ = char16(unit);
    --budget;
  };
  // Whether the k-th byte of the form is there and lies in [lo, hi] (a continuation byte, or the
  // narrower range the lead allows for its second byte).
  auto follows = [&](int64 k, uint32 lo = 0x80, uint32 hi = 0xBF) {
    return (!kChecked || end - p > k) && p[k] >= lo && p[k] <= hi;
  };
  const uint32 b = *p;
  if (b < 0x80) {
    put(b);
    p += 1;
  } else if (b < 0xC2) {  // a continuation byte without a lead, or C0 and C1, which could only
    put(kUtf8Replacement);  // start overlong forms
    p += 1;
  } else if (b < 0xE0) {
    if (follows(1)) {
      put(((b & 0x1F) << 6) | (p[1] & 0x3Fu));
      p += 2;
    } else {
      put(kUtf8Replacement);
      p += 1;
    }
  } else if (b < 0xF0) {
    // The second byte's range leaves out overlong forms (after E0) and surrogates (after ED).
    if (!follows(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF)) {
      put(kUtf8Replacement);
      p += 1;
    } else if (!follows(2)) {
      put(kUtf8Replacement);
      p += 2;
    } else {
      const uint32 value = ((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      // U+FFFE and U+FFFF are well formed but not carried: one "?" a byte, as for bad bytes.
      put(value <= 0xFFFD ? value : kUtf8Replacement);
      p += value <= 0xFFFD ? 3 : 1;
    }
  } else if (b < 0xF5) {
    // The second byte's range leaves out overlong forms (after F0) and those past U+10FFFF
    // (after F4).
    if (!follows(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF)) {
      put(kUtf8Replacement);
      p += 1;
    } else if (!follows(2) || !follows(3)) {
      put(kUtf8Replacement);
      p += follows(2) ? 3 : 2;
    } else {
      const uint32 value =
          ((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (!kChecked || budget >= 2) {
        put(0xD800 + ((value - 0x10000) >> 10));
        put(0xDC00 + ((value - 0x10000) & 0x3FF));
      } else {
        put(kUtf8Replacement);
      }
      p += 4;
    }
  } else if (b < 0xF8) {  // F5 to F7 could only start forms past U+10FFFF
    put(kUtf8Replacement);
    p += 1;
  } else {
    // Five- and six-byte forms are no longer UTF-8: one "?" for the whole form when it is
    // complete, else for the lead byte alone.
    const int32 size = b < 0xFC ? 5 : 6;
    bool complete = end - p >= size;
    for (int32 k = 1; complete && k < size; ++k) complete = IsUtf8Continuation(p[k]);
    put(kUtf8Replacement);
    p += complete ? size : 1;
  }
}

}  // namespace keel
