// Each UTF-8 walk is written once as a template over its output: the converter writes units or
// bytes, its counting twin only counts them, so the two agree on every input by construction.
#include "keel/strings/text_conversion.h"

#include <emmintrin.h>

#include <algorithm>

namespace keel {
namespace {

// One byte in UTF-8 and one unit in UTF-16, so a replacement fits wherever any output fits.
constexpr uint32 kReplacement = u'?';

// ---- UTF-16 to UTF-8 ----

struct Utf8Writer {
  char8* cursor;
  uint32 budget;
  static constexpr bool kWrites = true;
  // Room is reserved for a whole sequence before its first byte is put, so none is written in
  // part. Comparing before subtracting keeps the unsigned budget from wrapping.
  bool Take(uint32 n) {
    if (n > budget) return false;
    budget -= n;
    return true;
  }
  // Does no check of its own; the caller must have taken the room from the budget first.
  void Put(uint32 byte) { *cursor++ = char8(byte); }
};

// Spends its budget just as the writer does, so the length is the difference between the budget
// before and after.
struct Utf8Counter {
  uint32 budget;
  static constexpr bool kWrites = false;
  bool Take(uint32 n) {
    if (n > budget) return false;
    budget -= n;
    return true;
  }
  void Put(uint32) {}
};

// Encodes one code point, or returns false with the sink untouched when it does not fit. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
template <typename Sink>
bool PutCodePoint(Sink& sink, uint32 cp) {
  // Replacing comes before the size is chosen, so an invalid value costs one byte, not three or
  // four.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) {
    cp = kReplacement;
  }
  if (cp < 0x80) {
    if (!sink.Take(1)) return false;
    sink.Put(cp);
  } else if (cp < 0x800) {
    if (!sink.Take(2)) return false;
    sink.Put(0xC0 | (cp >> 6));
    sink.Put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (!sink.Take(3)) return false;
    sink.Put(0xE0 | (cp >> 12));
    sink.Put(0x80 | ((cp >> 6) & 0x3F));
    sink.Put(0x80 | (cp & 0x3F));
  } else {
    if (!sink.Take(4)) return false;
    sink.Put(0xF0 | (cp >> 18));
    sink.Put(0x80 | ((cp >> 12) & 0x3F));
    sink.Put(0x80 | ((cp >> 6) & 0x3F));
    sink.Put(0x80 | (cp & 0x3F));
  }
  return true;
}

// Returns the bytes taken from the budget, or -1 when a code point did not fit.
template <typename Sink>
int32 WalkUtf16(Sink& sink, const char16* src, int32 count) {
  const uint32 startBudget = sink.budget;
  uint32 held = 0;  // a high surrogate waiting for its low half
  int32 i = 0;
  while (i < count) {
    // Skipped while a high surrogate waits: its "?" has to go out before any ASCII that follows.
    if (held == 0) {
      // Runs of ASCII: eight units at a time become eight bytes.
      const __m128i highBits = _mm_set1_epi16(int16(0xFF80));
      while (count - i >= 8 && sink.budget >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i high = _mm_and_si128(units, highBits);
        // A unit is ASCII when its upper nine bits are clear; 0xFFFF means that all eight are.
        // Otherwise the code below handles one unit and the block test is tried again.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
        if constexpr (Sink::kWrites) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(sink.cursor), _mm_packus_epi16(units, units));
          sink.cursor += 8;
        }
        sink.budget -= 8;
        i += 8;
      }
      if (i == count) break;
    }
    const uint32 unit = src[i++];
    if (held != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (!PutCodePoint(sink, 0x10000 + ((held - 0xD800) << 10) + (unit - 0xDC00))) return -1;
        held = 0;
        continue;
      }
      // The waiting surrogate had no partner. It becomes "?" and the current unit is then handled
      // on its own, so D83D followed by "a" gives "?a".
      if (!PutCodePoint(sink, kReplacement)) return -1;
      held = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      held = unit;
      continue;
    }
    // With no budget left, even ASCII goes on to PutCodePoint, which reports that it does not fit.
    if (unit < 0x80 && sink.budget > 0) {  // the common case without the general encoder
      sink.budget -= 1;
      sink.Put(unit);
      continue;
    }
    if (!PutCodePoint(sink, unit)) return -1;
  }
  // A high surrogate at the very end of the input is still owed its replacement.
  if (held != 0 && !PutCodePoint(sink, kReplacement)) return -1;
  return int32(startBudget - sink.budget);
}

// ---- UTF-8 to UTF-16 ----

struct Utf16Writer {
  char16* cursor;
  int32 budget;
  static constexpr bool kWrites = true;
  // Relies on WalkUtf8 to check that budget is left before each unit.
  void Put(uint32 unit) {
    *cursor++ = char16(unit);
    --budget;
  }
};

struct Utf16Counter {
  int32 count;
  int32 budget;
  static constexpr bool kWrites = false;
  void Put(uint32) {
    ++count;
    --budget;
  }
};

constexpr bool IsContinuation(uint8 b) { return (b & 0xC0) == 0x80; }

// Decodes until the input or the budget ends, without reporting which. A malformed sequence gives
// "?" and skips just its lead byte, so the next byte is looked at afresh. A lead with too few
// bytes left before the end gives one "?" and stops the walk.
template <typename Sink>
void WalkUtf8(Sink& sink, const uint8* p, int32 length) {
  const uint8* const end = p + std::max(length, 0);
  while (p < end && sink.budget > 0) {
    // Runs of ASCII: sixteen bytes at a time become sixteen units.
    while (end - p >= 16 && sink.budget >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) break;
      if constexpr (Sink::kWrites) {
        const __m128i zero = _mm_setzero_si128();
        // Interleaving with zero widens each byte to a unit, 0x41 to 0x0041: the low eight bytes
        // here, the high eight in the next store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.cursor), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.cursor + 8),
                         _mm_unpackhi_epi8(bytes, zero));
        sink.cursor += 16;
        sink.budget -= 16;
      } else {
        sink.count += 16;
        sink.budget -= 16;
      }
      p += 16;
    }
    if (p == end || sink.budget <= 0) break;

    const uint32 b = *p;
    const int64 remaining = end - p;
    if (b < 0x80) {
      sink.Put(b);
      p += 1;
    } else if (b < 0xC0) {  // a continuation byte without a lead
      sink.Put(kReplacement);
      p += 1;
    } else if (b < 0xE0) {
      if (remaining < 2) {
        sink.Put(kReplacement);
        return;
      }
      const uint32 value = ((b & 0x1F) << 6) | (p[1] & 0x3F);
      // A value below 0x80 belongs in one byte: C1 81 would decode to 0x41 and is refused as
      // overlong.
      if (!IsContinuation(p[1]) || value < 0x80) {
        sink.Put(kReplacement);
        p += 1;
      } else {
        sink.Put(value);
        p += 2;
      }
    } else if (b < 0xF0) {
      if (remaining < 3) {
        sink.Put(kReplacement);
        return;
      }
      const uint32 value = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      // Besides overlong forms this refuses encoded surrogates. ED A0 80 would be 0xD800; it
      // yields three "?", one for the lead and one for each stray continuation byte.
      if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || value < 0x800 ||
          (value >= 0xD800 && value <= 0xDFFF) || value > 0xFFFD) {
        sink.Put(kReplacement);
        p += 1;
      } else {
        sink.Put(value);
        p += 3;
      }
    } else if (b < 0xF8) {
      if (remaining < 4) {
        sink.Put(kReplacement);
        return;
      }
      const uint32 value =
          ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      if (!IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]) ||
          value < 0x10000 || value > 0x10FFFF) {
        sink.Put(kReplacement);
        p += 1;
      } else {
        // A pair is written whole or not at all; a single remaining unit takes "?" instead. F0 9F
        // 98 80 is 0x1F600 and splits into D83D and DE00.
        if (sink.budget >= 2) {
          sink.Put(0xD800 + ((value - 0x10000) >> 10));
          sink.Put(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
          sink.Put(kReplacement);
        }
        p += 4;
      }
    } else {
      // Five- and six-byte forms are no longer UTF-8: one "?" for the whole form when it is
      // complete, else for the lead byte alone.
      const int32 size = b < 0xFC ? 5 : 6;
      if (remaining < size) {
        sink.Put(kReplacement);
        return;
      }
      bool complete = true;
      for (int32 k = 1; k < size; ++k) complete = complete && IsContinuation(p[k]);
      sink.Put(kReplacement);
      p += complete ? size : 1;
    }
  }
}

// Copies as many units as fit, replacing those outside ASCII. When the source is longer than the
// destination, the part that fits is still written but the result is null; otherwise it is the
// position after the last unit. No terminator is added.
template <typename Out, typename In>
Out* LossyCopy(Out* dst, int32 dstCount, const In* src, int32 srcLength, Out replacement) {
  const int32 n = std::min(srcLength, dstCount);
  for (int32 i = 0; i < n; ++i) {
    const uint32 unit = src[i];
    dst[i] = unit < 0x80 ? Out(unit) : replacement;
  }
  if (dstCount < srcLength) return nullptr;
  return dst + std::max(n, 0);
}

}  // namespace

char16* NarrowToWideCopy(char16* dst, int32 dstCount, const uint8* src, int32 srcLength,
                         char16 replacement) {
  return LossyCopy(dst, dstCount, src, srcLength, replacement);
}

char8* WideToNarrowCopy(char8* dst, int32 dstCount, const char16* src, int32 srcLength,
                        char8 replacement) {
  return LossyCopy(dst, dstCount, src, srcLength, replacement);
}

// The cursor moves past the bytes written even when the result is -1, so a caller can keep the
// part that fit.
int32 Utf16ToUtf8(char8** cursor, int32 byteBudget, const char16* src, int32 count) {
  Utf8Writer writer{*cursor, uint32(std::max(byteBudget, 0))};
  const int32 result = WalkUtf16(writer, src, count);
  *cursor = writer.cursor;
  return result;
}

// Adds to the counter instead of setting it, and on -1 still adds the bytes that fit.
int32 Utf16ToUtf8Length(int32* counter, int32 byteBudget, const char16* src, int32 count) {
  const uint32 budget = uint32(std::max(byteBudget, 0));
  Utf8Counter sink{budget};
  const int32 result = WalkUtf16(sink, src, count);
  *counter += int32(budget - sink.budget);
  return result;
}

// The cursor and the budget are stored back only on success, so a code point that does not fit
// leaves both as they were.
bool EncodeCodePointUtf8(uint32 codePoint, char8** cursor, uint32* budget) {
  Utf8Writer writer{*cursor, *budget};
  if (!PutCodePoint(writer, codePoint)) return false;
  *cursor = writer.cursor;
  *budget = writer.budget;
  return true;
}

bool CodePointUtf8Length(uint32 codePoint, int32* counter, uint32* budget) {
  Utf8Counter sink{*budget};
  if (!PutCodePoint(sink, codePoint)) return false;
  *counter += int32(*budget - sink.budget);
  *budget = sink.budget;
  return true;
}

// There is no result to test: how far the cursor moved tells how many units were written.
void Utf8ToUtf16(char16** cursor, int32 unitBudget, const uint8* src, int32 length) {
  Utf16Writer writer{*cursor, unitBudget};
  WalkUtf8(writer, src, length);
  *cursor = writer.cursor;
}

// Starts its own count at zero and adds it to the caller's, so lengths of several pieces can be
// summed.
void Utf8ToUtf16Length(int32* counter, int32 unitBudget, const uint8* src, int32 length) {
  Utf16Counter sink{0, unitBudget};
  WalkUtf8(sink, src, length);
  *counter += sink.count;
}

}  // namespace keel
