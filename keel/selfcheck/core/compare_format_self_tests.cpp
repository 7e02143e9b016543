// The comparison and formatting self-tests: comparison without case of 8-bit and UTF-16 texts
// against a plain reference fold, the string-array emplace check, and printf-style formatting.
#include <new>
#include <utility>

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"
#include "keel/selfcheck/core/core_self_test_case.h"
#include "keel/selfcheck/core/string_array_check.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// 'A'-'Z' fold to 'a'-'z'; the first folded difference decides; 0 when both end together.
template <typename Unit>
int32 ReferenceCompare(const Unit* a, const Unit* b) {
  // Both texts must end in a zero unit. The loop stops at the first difference, so neither pointer
  // moves past the end of the shorter text.
  for (;; ++a, ++b) {
    uint32 x = *a;
    uint32 y = *b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    // A text that ends first has 0 here against a larger unit, so a prefix sorts before the longer
    // text. "hello" against "hell0" gives 1, since 'o' is 111 and '0' is 48.
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
}

// Reduces a result to -1, 0 or 1, so the library is held to the order alone and not to the size of
// its return value.
int32 Sign(int32 value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// The units arrive as uint8 so that the reference widens a byte such as 0xE9 to 233; a signed char
// would be sign-extended to a huge value.
bool CheckCompareNoCase8(const uint8* a, const uint8* b, SelfTestCase& test) {
  const WideString what("Compare 8");
  const int32 library = Sign(TextCompareNoCase(reinterpret_cast<const char8*>(a), reinterpret_cast<const char8*>(b)));
  return test.ExpectEqual(what, library, ReferenceCompare(a, b));
}

bool CheckCompareNoCase16(const char16* a, const char16* b, SelfTestCase& test) {
  const WideString what("Compare16");
  return test.ExpectEqual(what, Sign(StringCompareNoCase(a, b)), ReferenceCompare(a, b));
}

// For every i from -2 to 255, with t = {i}, u = {i + 1}, v = {i + 32} (taken as units of the
// width) and e empty: (t, t), (t, e), (t, u), (u, t), (t, v); then "hello" against each word.
template <typename Unit, typename Check>
void CompareNoCaseCases(SelfTestCase& test, const Unit* const* words, Check check) {
  const Unit empty[1] = {0};
  // The casts wrap the ends of the range: -2 becomes 254 in 8 bits and 65534 in 16, and 0 makes t
  // an empty text.
  for (int32 i = -2; i <= 255; ++i) {
    const Unit t[2] = {static_cast<Unit>(i), 0};
    const Unit u[2] = {static_cast<Unit>(i + 1), 0};
    // For i = 65 this pairs "A" with "a", which must be equal; for i = 64 it pairs '@' with '`',
    // just outside the letters, which must differ.
    const Unit v[2] = {static_cast<Unit>(i + 32), 0};
    check(t, t, test);
    check(t, empty, test);
    check(t, u, test);
    check(u, t, test);
    check(t, v, test);
  }
  // The bound must match the length of both word tables. The last word ends in the digit zero, so
  // it is the one that must compare as different.
  for (int32 w = 0; w < 5; ++w) check(words[0], words[w], test);
}

const uint8* const kWords8[] = {reinterpret_cast<const uint8*>("hello"), reinterpret_cast<const uint8*>("HELLO"),
                                reinterpret_cast<const uint8*>("HeLLo"), reinterpret_cast<const uint8*>("hEllO"),
                                reinterpret_cast<const uint8*>("hell0")};
const char16* const kWords16[] = {u"hello", u"HELLO", u"HeLLo", u"hEllO", u"hell0"};

// The results of the single checks are not used here; a mismatch reaches the test through
// ExpectEqual, and the run goes on to the remaining cases.
bool CompareNoCaseRun(CoreSelfTest& test) {
  CompareNoCaseCases(test, kWords8, &CheckCompareNoCase8);
  CompareNoCaseCases(test, kWords16, &CheckCompareNoCase16);
  return true;
}

template <class... Args>
void CheckFormat(SelfTestCase& test, const char16* expected, const char16* pattern, const Args&... args) {
  const WideString text = StringFormat(pattern, args...);
  if (WideString::Equals(text, WideString(expected), false)) return;
  test.ReportFailure(StringFormat(u"Formatting \"%s\" gave \"%s\", expected \"%s\"", pattern, text, expected), 0);
}

bool FormatRun(CoreSelfTest& test) {
  const int64 minusOne = -1;
  // Written as a bit pattern with only the sign bit set, because 9223372036854775808 without its
  // minus sign does not fit in int64.
  const int64 smallest = static_cast<int64>(0x8000000000000000ull);
  CheckFormat(test, u"-1", u"%lld", minusOne);
  CheckFormat(test, u"ffffffffffffffff", u"%llx", minusOne);
  CheckFormat(test, u"18446744073709551615", u"%llu", minusOne);
  CheckFormat(test, u"-9223372036854775808", u"%lld", smallest);
  CheckFormat(test, u"-1", u"%I64d", minusOne);
  CheckFormat(test, u"FFFFFFFFFFFFFFFF", u"%I64X", minusOne);
  CheckFormat(test, u"-9223372036854775808", u"%I64d", smallest);
  CheckFormat(test, u"                  -1", u"%20lld", minusOne);
  CheckFormat(test, u"-1   |", u"%-5lld|", minusOne);
  CheckFormat(test, u"-0001", u"%05lld", minusOne);
  CheckFormat(test, u"-1", u"%+lld", minusOne);
  // All 64 bits are set: 21 groups of three give the sevens, and the one bit left over gives the
  // leading 1.
  CheckFormat(test, u"1777777777777777777777", u"%llo", minusOne);
  CheckFormat(test, u"8000000000000000", u"%llx", smallest);
  CheckFormat(test, u"-1", u"%lli", minusOne);
  CheckFormat(test, u"FFFFFFFFFFFFFFFF", u"%llX", minusOne);
  // Precision counts digits only, so three digits follow the sign. The width in %05lld above
  // includes the sign and leaves four.
  CheckFormat(test, u"-001", u"%.3lld", minusOne);
  CheckFormat(test, u"-1 ", u"%-3lld", minusOne);
  CheckFormat(test, u" -1", u"%3lld", minusOne);
  const uint64 halves[2] = {0x0123456789abcdefull, 0xfedcba9876543210ull};
  // %s takes UTF-16 text and %hs 8-bit text. The first number loses its leading zero because %llx
  // pads nothing.
  CheckFormat(test, u"wide-narrow-123456789abcdef-fedcba9876543210", u"%s-%hs-%llx-%llx", u"wide",
              "narrow", halves[0], halves[1]);
  CheckFormat(test, u"003", u"%03d", int32{3});
  // 1194684 is 0x123ABC, 15 is 17 in octal and 99 is the code of 'c'. %-6d pads 54321 with one
  // space on the right.
  CheckFormat(test, u"12345,54321 ,123ABC,17,c", u"%d,%-6d,%X,%o,%c", int32{12345}, int32{54321},
              int32{1194684}, int32{15}, int32{99});
  return true;
}

CoreSelfTest g_compareNoCase(u"Strings.CompareWithoutCase", nullptr,
                             "keel/selfcheck/core/compare_format_self_tests.cpp", __LINE__,
                             0x100000f, &CompareNoCaseRun);
CoreSelfTest g_format(u"Strings.PrintfFormatting", nullptr,
                      "keel/selfcheck/core/compare_format_self_tests.cpp", __LINE__, 0x200000f,
                      &FormatRun);

}  // namespace

// Builds an array by appending and inserting, checking position and text after each step. It ends
// as three empty texts, "one", an empty text, "six" and "two".
void SelfTestStringArrayCheck() {
  GrowableArray<WideString> array;
  // Compares addresses, so it proves that the reference is the array's own last element. Growth
  // may move the elements, so each reference is checked before the next one is added.
  auto isLast = [&array](const WideString& element) {
    return array.Count() > 0 && &element == &array[array.Count() - 1];
  };
  const WideString& first = *new (array) WideString();
  KEEL_CHECK(first.IsEmpty() && isLast(first));
  const WideString& second = *new (array) WideString();
  KEEL_CHECK(second.IsEmpty() && isLast(second));
  WideString moved(u"one");
  array.Add(std::move(moved));
  KEEL_CHECK(StringCompareNoCase(array[2].Chars(), u"one") == 0 && isLast(array[2]));
  const WideString& fourth = *new (array) WideString(u"two");
  KEEL_CHECK(StringCompareNoCase(fourth.Chars(), u"two") == 0 && isLast(fourth));
  auto emplaceAt = [&array](int32 index, const char16* text) -> WideString& {
    // This opens a slot without a constructed element, so the next line must build one there
    // before anything reads it.
    array.InsertUnset(index, 1);
    return *::new (static_cast<void*>(&array[index])) WideString(text);
  };
  const WideString& third = emplaceAt(3, u"six");
  KEEL_CHECK(array.Count() >= 4 && StringCompareNoCase(third.Chars(), u"six") == 0 && &third == &array[3]);
  // The insertion at 3 must have pushed "two" from 3 to 4 intact.
  KEEL_CHECK(StringCompareNoCase(array[4].Chars(), u"two") == 0);
  const WideString& atTwo = emplaceAt(2, nullptr);
  KEEL_CHECK(array.Count() >= 3 && atTwo.IsEmpty() && &atTwo == &array[2]);
  const WideString& atFour = emplaceAt(4, nullptr);
  KEEL_CHECK(array.Count() >= 5 && atFour.IsEmpty() && &atFour == &array[4]);
}

}  // namespace keel
