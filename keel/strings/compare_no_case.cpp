// One comparison loop for every width pair: equal units are skipped before the fold table is
// read, and the table is read only for differing units below 128.
#include "keel/strings/compare_no_case.h"

#include <limits>

#include "keel/base/character_class.h"

namespace keel {
namespace {

// Going through uint8 zero-extends: the unit 0xE9 becomes 233, where a signed 8-bit value
// converted straight to uint32 would become 0xFFFFFFE9.
constexpr uint32 Unsigned(char8 c) { return uint8(c); }
constexpr uint32 Unsigned(char16 c) { return c; }
constexpr uint32 Unsigned(char32_t c) { return c; }

// 32-bit units can differ by more than an int32 holds; the sign must survive.
constexpr int32 Difference(uint32 x, uint32 y) {
  // Widened so that the subtraction cannot overflow, then clamped: 0xFFFFFFFF against 'a' is
  // 4294967198 and returns 2147483647, where plain truncation would give -98.
  const int64 d = int64(x) - int64(y);
  if (d > std::numeric_limits<int32>::max()) return std::numeric_limits<int32>::max();
  if (d < std::numeric_limits<int32>::min()) return std::numeric_limits<int32>::min();
  return int32(d);
}

template <typename A, typename B>
int32 CompareNoCase(const A* a, const B* b, uint64 n) {
  for (uint64 i = 0; i < n; ++i) {
    const uint32 x = Unsigned(a[i]);
    const uint32 y = Unsigned(b[i]);
    if (x == y) {
      // A zero on both sides means the texts end together; going on would read past the
      // terminators.
      if (x == 0) return 0;
      continue;
    }
    // Keeps the table index below 128. The raw values are compared, so 'A' against 0xC4 gives 65 -
    // 196 = -131 with 'A' left unfolded.
    if (x >= 128 || y >= 128) return Difference(x, y);
    const uint32 fx = kCaseFoldTable[x];
    const uint32 fy = kCaseFoldTable[y];
    if (fx != fy) return int32(fx) - int32(fy);
  }
  // Reached when n pairs matched before a shared terminator, and at once for n = 0.
  return 0;
}

// Passed as n by the whole-text forms, so that the terminators end the loop and not the count.
constexpr uint64 kWhole = std::numeric_limits<uint64>::max();

// Folds each unit on its own, even against one of 128 or more. The size of a result can therefore
// differ from CompareNoCase while its sign agrees: 'A' against 0x80 gives 97 - 128 = -31 here and
// 65 - 128 = -63 there.
template <typename Unit>
int32 AsciiCompare(const Unit* a, const Unit* b) {
  for (;; ++a, ++b) {
    uint32 x = Unsigned(*a);
    uint32 y = Unsigned(*b);
    // One unsigned comparison checks both ends of A-Z: '@' (64) wraps to a huge value and fails,
    // while 'Z' gives 25 and becomes 'z'.
    if (x - u'A' < 26) x += 32;
    if (y - u'A' < 26) y += 32;
    if (x != y) return Difference(x, y);
    if (x == 0) return 0;
  }
}

}  // namespace

int32 StringCompareNoCase(const char16* a, const char16* b) { return CompareNoCase(a, b, kWhole); }
int32 StringCompareNoCaseN(const char16* a, const char16* b, uint64 n) {
  return CompareNoCase(a, b, n);
}

int32 TextCompareNoCase(const char8* a, const char8* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char8* a, const char16* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char8* a, const char32_t* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char16* a, const char8* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char16* a, const char16* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char32_t* a, const char8* b) { return CompareNoCase(a, b, kWhole); }
int32 TextCompareNoCase(const char32_t* a, const char32_t* b) {
  return CompareNoCase(a, b, kWhole);
}
int32 TextCompareNoCaseN(const char8* a, const char8* b, uint64 n) {
  return CompareNoCase(a, b, n);
}
int32 TextCompareNoCaseN(const char8* a, const char16* b, uint64 n) {
  return CompareNoCase(a, b, n);
}
int32 TextCompareNoCaseN(const char16* a, const char8* b, uint64 n) {
  return CompareNoCase(a, b, n);
}
int32 TextCompareNoCaseN(const char16* a, const char16* b, uint64 n) {
  return CompareNoCase(a, b, n);
}

int32 AsciiCompareNoCase(const char8* a, const char8* b) { return AsciiCompare(a, b); }
int32 AsciiCompareNoCase(const char16* a, const char16* b) { return AsciiCompare(a, b); }

bool IdAndNameEquals(const IdAndName& a, const IdAndName& b) {
  // Differing ids settle the result before either name is read.
  return a.id == b.id && StringCompareNoCase(a.name, b.name) == 0;
}

}  // namespace keel
