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

// One step of the UTF-8 to UTF-16 walk over the form that starts at p; false when the rest
// of the input is consumed. kChecked steps check the budget and the bytes remaining; the
// others rely on the caller: at least four bytes remain and the budget holds two units more
// than the bytes left in the stretch being converted.
template <bool kWrite, bool kChecked>
[[gnu::always_inline]] inline bool Utf8Step(char16*& out, int32& budget, const uint8*& p, const uint8* end) {
  auto put = [&](uint32 unit) {
    if constexpr (kWrite) *out++ = char16(unit);
    --budget;
  };
  const uint32 b = *p;
  const int64 remaining = end - p;
  if (b < 0x80) {
    put(b);
    p += 1;
  } else if (b < 0xC0) {  // a continuation byte without a lead
    put(kUtf8Replacement);
    p += 1;
  } else if (b < 0xE0) {
    if (kChecked && remaining < 2) {
      put(kUtf8Replacement);
      return false;
    }
    // Continuation bytes become 0x00-0x3F when their top bit is flipped.
    const uint32 t1 = p[1] ^ 0x80u;
    if (t1 <= 0x3F && b >= 0xC2) {  // C0 and C1 could only start overlong forms
      put(((b & 0x1F) << 6) | t1);
      p += 2;
    } else {
      put(kUtf8Replacement);
      p += 1;
    }
  } else if (b < 0xF0) {
    if (kChecked && remaining < 3) {
      put(kUtf8Replacement);
      return false;
    }
    const uint32 t1 = p[1] ^ 0x80u;
    const uint32 t2 = p[2] ^ 0x80u;
    const uint32 value = ((b & 0x0F) << 12) | (t1 << 6) | t2;
    if ((t1 | t2) <= 0x3F && value >= 0x800 && (value < 0xD800 || value > 0xDFFF) &&
        value <= 0xFFFD) {
      put(value);
      p += 3;
    } else {
      put(kUtf8Replacement);
      p += 1;
    }
  } else if (b < 0xF8) {
    if (kChecked && remaining < 4) {
      put(kUtf8Replacement);
      return false;
    }
    const uint32 t1 = p[1] ^ 0x80u;
    const uint32 t2 = p[2] ^ 0x80u;
    const uint32 t3 = p[3] ^ 0x80u;
    const uint32 value = ((b & 0x07) << 18) | (t1 << 12) | (t2 << 6) | t3;
    if ((t1 | t2 | t3) <= 0x3F && value >= 0x10000 && value <= 0x10FFFF) {
      if (!kChecked || budget >= 2) {
        put(0xD800 + ((value - 0x10000) >> 10));
        put(0xDC00 + ((value - 0x10000) & 0x3FF));
      } else {
        put(kUtf8Replacement);
      }
      p += 4;
    } else {
      put(kUtf8Replacement);
      p += 1;
    }
  } else {
    // Five- and six-byte forms are no longer UTF-8: one "?" for the whole form when it is
    // complete, else for the lead byte alone.
    const int32 size = b < 0xFC ? 5 : 6;
    if (remaining < size) {
      put(kUtf8Replacement);
      return false;
    }
    bool complete = true;
    for (int32 k = 1; k < size; ++k) complete = complete && IsUtf8Continuation(p[k]);
    put(kUtf8Replacement);
    p += complete ? size : 1;
  }
  return true;
}

}  // namespace keel
