// Comparison of zero-terminated texts ignoring the case of ASCII letters, for 8-bit, UTF-16 and
// 32-bit units, whole or over at most n units. ASCII-only folding is deliberate: it is the same
// in every locale, so names compare and hash the same everywhere.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Results: 0 when equal; otherwise the difference (a's unit minus b's) of the first units that
// differ after folding, taken as unsigned values; units of 128 and above are never folded, and
// a terminator compares as 0, so a shorter text orders first. Neither text may be null.
int32 StringCompareNoCase(const char16* a, const char16* b);
// As StringCompareNoCase over at most n unit pairs; n = 0 gives 0.
int32 StringCompareNoCaseN(const char16* a, const char16* b, uint64 n);

// The same comparison for the other unit widths (8-bit units are zero-extended).
int32 TextCompareNoCase(const char8* a, const char8* b);
int32 TextCompareNoCase(const char8* a, const char16* b);
int32 TextCompareNoCase(const char8* a, const char32_t* b);
int32 TextCompareNoCase(const char16* a, const char8* b);
int32 TextCompareNoCase(const char16* a, const char16* b);
int32 TextCompareNoCase(const char32_t* a, const char8* b);
int32 TextCompareNoCase(const char32_t* a, const char32_t* b);
int32 TextCompareNoCaseN(const char8* a, const char8* b, uint64 n);
int32 TextCompareNoCaseN(const char8* a, const char16* b, uint64 n);
int32 TextCompareNoCaseN(const char16* a, const char8* b, uint64 n);
int32 TextCompareNoCaseN(const char16* a, const char16* b, uint64 n);

// A number with a name, as a key: two are equal when their numbers are equal and their names
// are equal ignoring case (StringCompareNoCase; neither name may be null).
struct IdAndName {
  int32 id;
  const char16* name;
};
bool IdAndNameEquals(const IdAndName& a, const IdAndName& b);

// A-Z fold to a-z on the fly, without the table; the same results as the table comparison.
int32 AsciiCompareNoCase(const char8* a, const char8* b);
int32 AsciiCompareNoCase(const char16* a, const char16* b);

}  // namespace keel
