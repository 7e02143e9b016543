// The search first compares a block of eight positions at once against the needle's first and
// last units (folded when case is ignored) and checks the same block for a zero; only the
// positions where both ends agree are compared in full.
#include "keel/strings/internal/unit_search.h"

#include <emmintrin.h>

#include <cstring>
#include <limits>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/text_functions.h"

namespace keel {
namespace {

template <bool kFold>
char16 Fold(char16 c) {
  if constexpr (kFold) return ToLowerAscii(c);
  return c;
}

// A-Z + 32, eight units at a time: (x - 'A') mod 2^16 < 26 as a signed compare after the range
// has been moved to the bottom of the signed values.
template <bool kFold>
__m128i Fold(__m128i x) {
  if constexpr (!kFold) return x;
  const __m128i moved = _mm_add_epi16(x, _mm_set1_epi16(int16(0x8000 - u'A')));
  const __m128i upper = _mm_cmplt_epi16(moved, _mm_set1_epi16(int16(-0x8000 + 26)));
  return _mm_add_epi16(x, _mm_and_si128(upper, _mm_set1_epi16(32)));
}

template <bool kFold>
bool Equal(const char16* a, const char16* b, int32 n) {
  if constexpr (!kFold) {
    return n <= 0 || std::memcmp(a, b, size_t(n) * sizeof(char16)) == 0;
  } else {
    for (int32 i = 0; i < n; ++i) {
      if (a[i] != b[i] && ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
    }
    return true;
  }
}

template <bool kFold>
int32 Find(const char16* text, int32 n, const char16* needle, int32 m) {
  if (m > n) return -1;
  const int32 lastStart = n - m;
  const char16 first = Fold<kFold>(needle[0]);
  const char16 last = Fold<kFold>(needle[m - 1]);
  // The units between the two ends; m = 1 has none (its first and last unit are the same).
  const char16* middle = needle + 1;
  const int32 middleCount = m - 2;
  const __m128i firstBlock = _mm_set1_epi16(int16(first));
  const __m128i lastBlock = _mm_set1_epi16(int16(last));
  const __m128i zero = _mm_setzero_si128();
  int32 i = 0;
  for (; i <= lastStart - 7; i += 8) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
    uint32 hits =
        uint32(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(Fold<kFold>(starts), firstBlock),
                                               _mm_cmpeq_epi16(Fold<kFold>(ends), lastBlock))));
    const uint32 zeros = uint32(_mm_movemask_epi8(_mm_cmpeq_epi16(starts, zero)));
    if (zeros != 0) hits &= (zeros & (0u - zeros)) - 1;  // only the starts before the zero
    while (hits != 0) {
      const int32 bit = __builtin_ctz(hits);
      const int32 at = i + bit / 2;
      if (Equal<kFold>(text + at + 1, middle, middleCount)) return at;
      hits &= ~(3u << bit);  // each unit sets two mask bits
    }
    if (zeros != 0) return -1;
  }
  for (; i <= lastStart; ++i) {
    const char16 c = text[i];
    if (c == 0) return -1;
    if (Fold<kFold>(c) == first && Fold<kFold>(text[i + m - 1]) == last &&
        Equal<kFold>(text + i + 1, middle, middleCount)) {
      return i;
    }
  }
  return -1;
}

template <bool kFold>
int32 FindBackward(const char16* text, int32 last, const char16* needle, int32 m) {
  if (m == 0) return last >= 0 ? last : -1;
  const char16 first = Fold<kFold>(needle[0]);
  for (int32 i = last; i >= 0; --i) {
    if (Fold<kFold>(text[i]) == first && Equal<kFold>(text + i + 1, needle + 1, m - 1)) return i;
  }
  return -1;
}

}  // namespace

int32 CheckedTextLength(const char16* text) {
  const uint64 n = TextLength(text);
  KEEL_CHECKF(n <= uint64(std::numeric_limits<int32>::max()), "text of %llu units is too long",
              static_cast<unsigned long long>(n));
  return int32(n);
}

int32 FindUnits(const char16* text, int32 n, const char16* needle, int32 m, bool foldCase) {
  return foldCase ? Find<true>(text, n, needle, m) : Find<false>(text, n, needle, m);
}

int32 FindUnitsBackward(const char16* text, int32 last, const char16* needle, int32 m,
                        bool foldCase) {
  return foldCase ? FindBackward<true>(text, last, needle, m)
                  : FindBackward<false>(text, last, needle, m);
}

bool UnitsEqual(const char16* a, const char16* b, int32 n, bool foldCase) {
  return foldCase ? Equal<true>(a, b, n) : Equal<false>(a, b, n);
}

}  // namespace keel
