// Each UTF-8 walk is written once as a template over its output: the converter writes units or
// bytes, its counting twin only counts them, so the two agree on every input by construction.
#include "keel/base/text_conversion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/utf8_decoding.h"

namespace keel {
namespace {

constexpr uint32 kReplacement = u'?';

constexpr bool IsHighSurrogate(uint32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A code point that UTF-8 cannot carry (a surrogate, U+FFFE, U+FFFF, beyond U+10FFFF) is "?".
constexpr uint32 Encodable(uint32 cp) {
  return (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF
             ? kReplacement
             : cp;
}

constexpr uint32 Utf8Size(uint32 cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of an encodable code point of the given size; a constant size leaves
// only the stores of that form.
[[gnu::always_inline]] inline char8* WriteUtf8(char8* out, uint32 cp, uint32 size) {
  switch (size) {
    case 1:
      out[0] = char8(cp);
      break;
    case 2:
      out[0] = char8(0xC0 | (cp >> 6));
      out[1] = char8(0x80 | (cp & 0x3F));
      break;
    case 3:
      out[0] = char8(0xE0 | (cp >> 12));
      out[1] = char8(0x80 | ((cp >> 6) & 0x3F));
      out[2] = char8(0x80 | (cp & 0x3F));
      break;
    default:
      out[0] = char8(0xF0 | (cp >> 18));
      out[1] = char8(0x80 | ((cp >> 12) & 0x3F));
      out[2] = char8(0x80 | ((cp >> 6) & 0x3F));
      out[3] = char8(0x80 | (cp & 0x3F));
      break;
  }
  return out + size;
}

// One step of the UTF-16 to UTF-8 walk: the code point at src[i] (a high surrogate joins the
// low surrogate right after it; without one it costs a single "?" and the next unit is taken
// on its own). kChecked steps first check that the bytes fit in the budget and return false
// when they do not; the others rely on the caller having checked for them.
template <bool kWrite, bool kChecked>
[[gnu::always_inline]] inline bool Utf16Step(char8* out, uint32& n, uint32 budget, const char16* src, int32& i,
                      int32 count) {
  uint32 cp = src[i];
  if (cp < 0x80) {
    if (kChecked && budget - n < 1) return false;
    if constexpr (kWrite) out[n] = char8(cp);
    n += 1;
    i += 1;
  } else if (cp < 0x800) {
    if (kChecked && budget - n < 2) return false;
    if constexpr (kWrite) WriteUtf8(out + n, cp, 2);
    n += 2;
    i += 1;
  } else if (cp < 0xD800 || (cp >= 0xE000 && cp < 0xFFFE)) {
    if (kChecked && budget - n < 3) return false;
    if constexpr (kWrite) WriteUtf8(out + n, cp, 3);
    n += 3;
    i += 1;
  } else if (IsHighSurrogate(cp) && i + 1 < count && IsLowSurrogate(src[i + 1])) {
    if (kChecked && budget - n < 4) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
    if constexpr (kWrite) WriteUtf8(out + n, cp, 4);
    n += 4;
    i += 2;
  } else {  // an unpaired surrogate, U+FFFE or U+FFFF
    if (kChecked && budget - n < 1) return false;
    if constexpr (kWrite) out[n] = char8(kReplacement);
    n += 1;
    i += 1;
  }
  return true;
}

// The UTF-16 to UTF-8 walk, once for the converter (kWrite) and once for its counting twin.
// *taken receives the bytes written (or counted); the result is their number, or -1 when a
// code point did not fit.
template <bool kWrite>
int32 WalkUtf16(char8* out, uint32 budget, const char16* src, int32 count, uint32* taken) {
  uint32 n = 0;
  int32 i = 0;
  int32 result = 0;
  while (i < count) {
    // A unit needs at most three bytes (a pair four for two units): while the rest of the
    // budget holds three bytes per unit and one more, no step needs to check it.
    const uint32 room = budget - n;
    const int32 safe = int32(std::min<uint64>(uint64(count - i), room == 0 ? 0 : (room - 1) / 3));
    if (safe > 0) {
      const int32 stop = i + safe;
      // Units of the Basic Multilingual Plane (other than surrogates, U+FFFE and U+FFFF) are
      // encoded without branches: all three forms are computed, the right one is chosen and
      // four bytes are stored. The bytes past the form are scratch, overwritten by the next
      // three units (each gives a byte at least); hence the stretch stops three units early.
      int32 asciiRun = 0;
      while (i < stop - 3) {
        const uint32 cp = src[i];
        if (KEEL_UNLIKELY(cp - 0xD800 < 0x800 || cp >= 0xFFFE)) {
          Utf16Step<kWrite, false>(out, n, budget, src, i, count);
          asciiRun = 0;
          continue;
        }
        const bool two = cp >= 0x80;
        const bool three = cp >= 0x800;
        const uint32 low = 0x80 | (cp & 0x3F);
        const uint32 form2 = (0xC0 | (cp >> 6)) | (low << 8);
        const uint32 form3 = (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (low << 16);
        const uint32 form = three ? form3 : (two ? form2 : cp);
        if constexpr (kWrite) std::memcpy(out + n, &form, 4);
        n += 1 + uint32(two) + uint32(three);
        i += 1;
        asciiRun = two ? 0 : asciiRun + 1;
        if (KEEL_UNLIKELY(asciiRun >= 16)) {
          // A long ASCII run: eight units at a time are packed into eight bytes.
          while (stop - i >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i high = _mm_and_si128(units, _mm_set1_epi16(int16(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
            if constexpr (kWrite) {
              _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(units, units));
            }
            n += 8;
            i += 8;
          }
          asciiRun = 0;
        }
      }
      while (i < stop) Utf16Step<kWrite, false>(out, n, budget, src, i, count);
      continue;
    }
    if (!Utf16Step<kWrite, true>(out, n, budget, src, i, count)) {
      result = -1;
      break;
    }
  }
  *taken = n;
  return result < 0 ? result : int32(n);
}

// The UTF-8 to UTF-16 walk; returns the units written (or, without kWrite, counted).
template <bool kWrite>
int32 WalkUtf8(char16* out, int32 budget, const uint8* p, int32 length) {
  const uint8* const end = p + std::max(length, 0);
  const int32 startBudget = budget;
  while (p < end && budget > 0) {
    // No form gives more units than it has bytes, and a pair comes from four bytes: while the
    // budget holds one unit more than the bytes of a stretch that ends four bytes before the
    // end of the input, its steps need no checks.
    const int64 safe = std::min<int64>(end - p - 4, int64(budget) - 2);
    if (safe > 0) {
      const uint8* const stop = p + safe;
      while (p < stop) {
        if (*p < 0x80) {
          // ASCII goes byte by byte for the first sixteen bytes of a run, then sixteen bytes at
          // a time become sixteen units.
          const uint8* const runEnd = std::min(stop, p + 16);
          do {
            if constexpr (kWrite) *out++ = char16(*p);
            --budget;
            ++p;
          } while (p < runEnd && *p < 0x80);
          if (p < runEnd) continue;
          while (stop - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(bytes) != 0) break;
            if constexpr (kWrite) {
              const __m128i zero = _mm_setzero_si128();
              _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
              _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                               _mm_unpackhi_epi8(bytes, zero));
              out += 16;
            }
            budget -= 16;
            p += 16;
          }
          continue;
        }
        Utf8Step<kWrite, false>(out, budget, p, end);
      }
      continue;
    }
    Utf8Step<kWrite, true>(out, budget, p, end);
  }
  return startBudget - budget;
}

// Sixteen units at a time: units of 0x80 and above are replaced by a mask blend, then the
// units are widened or packed; the scalar loop takes the rest.
void LossyBlocks(char16* dst, const uint8* src, int32 n, int32* done, char16 replacement) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i with = _mm_set1_epi16(int16(replacement));
  int32 i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i high = _mm_cmplt_epi8(bytes, zero);  // bytes of 0x80 and above
    __m128i lo = _mm_unpacklo_epi8(bytes, zero);
    __m128i hi = _mm_unpackhi_epi8(bytes, zero);
    if (_mm_movemask_epi8(high) != 0) {
      const __m128i highLo = _mm_unpacklo_epi8(high, high);
      const __m128i highHi = _mm_unpackhi_epi8(high, high);
      lo = _mm_or_si128(_mm_andnot_si128(highLo, lo), _mm_and_si128(highLo, with));
      hi = _mm_or_si128(_mm_andnot_si128(highHi, hi), _mm_and_si128(highHi, with));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), hi);
  }
  *done = i;
}

void LossyBlocks(char8* dst, const char16* src, int32 n, int32* done, char8 replacement) {
  const __m128i with = _mm_set1_epi16(int16(uint8(replacement)));
  const __m128i highBits = _mm_set1_epi16(int16(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  int32 i = 0;
  for (; n - i >= 16; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), highBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF) {
      // All ones where a unit is ASCII.
      const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, highBits), zero);
      const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, highBits), zero);
      a = _mm_or_si128(_mm_and_si128(asciiA, a), _mm_andnot_si128(asciiA, with));
      b = _mm_or_si128(_mm_and_si128(asciiB, b), _mm_andnot_si128(asciiB, with));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
  *done = i;
}

template <typename Out, typename In>
Out* LossyCopy(Out* dst, int32 dstCount, const In* src, int32 srcLength, Out replacement) {
  const int32 n = std::min(srcLength, dstCount);
  int32 i = 0;
  if (n >= 16) LossyBlocks(dst, src, n, &i, replacement);
  for (; i < n; ++i) {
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

bool UnitsAreAscii(const char16* units, int32 count) {
  const __m128i highBits = _mm_set1_epi16(int16(0xFF80));
  __m128i seen = _mm_setzero_si128();
  int32 i = 0;
  for (; count - i >= 8; i += 8) {
    seen = _mm_or_si128(seen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
  }
  const __m128i high = _mm_and_si128(seen, highBits);
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
  uint32 rest = 0;
  for (; i < count; ++i) rest |= units[i];
  return rest < 0x80;
}

int32 Utf16ToUtf8(char8** cursor, int32 byteBudget, const char16* src, int32 count) {
  uint32 taken = 0;
  const int32 result = WalkUtf16<true>(*cursor, uint32(std::max(byteBudget, 0)), src, count, &taken);
  *cursor += taken;
  return result;
}

int32 Utf16ToUtf8Length(int32* counter, int32 byteBudget, const char16* src, int32 count) {
  uint32 taken = 0;
  const int32 result =
      WalkUtf16<false>(nullptr, uint32(std::max(byteBudget, 0)), src, count, &taken);
  *counter += int32(taken);
  return result;
}

bool EncodeCodePointUtf8(uint32 codePoint, char8** cursor, uint32* budget) {
  const uint32 cp = Encodable(codePoint);
  const uint32 size = Utf8Size(cp);
  if (size > *budget) return false;
  *cursor = WriteUtf8(*cursor, cp, size);
  *budget -= size;
  return true;
}

bool CodePointUtf8Length(uint32 codePoint, int32* counter, uint32* budget) {
  const uint32 size = Utf8Size(Encodable(codePoint));
  if (size > *budget) return false;
  *counter += int32(size);
  *budget -= size;
  return true;
}

void Utf8ToUtf16(char16** cursor, int32 unitBudget, const uint8* src, int32 length) {
  *cursor += WalkUtf8<true>(*cursor, unitBudget, src, length);
}

void Utf8ToUtf16Length(int32* counter, int32 unitBudget, const uint8* src, int32 length) {
  char16* none = nullptr;
  *counter += WalkUtf8<false>(none, unitBudget, src, length);
}

}  // namespace keel
