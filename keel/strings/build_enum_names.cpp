/*
 * Turns the values of two small enumerations into names and back, using one name table for each,
 * indexed by value. Both parsers share FindName and differ in the comparison they pass: the first
 * ignores ASCII case, the second does not.
 */
#include "keel/strings/build_enum_names.h"

#include "keel/base/text_functions.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Value 0 is the same text in both enumerations.
constexpr const char16* kNamesA[6] = {u"Unknown", u"Debug",   u"Checked",
                                      u"Development", u"Profile", u"Release"};
constexpr const char16* kNamesB[6] = {u"Unknown", u"Application", u"Client",
                                      u"Server",  u"Editor",      u"Tool"};

// Tries the names in the order given; the first that compares equal gives its value.
template <typename Compare, int32 N>
bool FindName(uint8* out, const char16* text, const char16* const* names, const uint8 (&order)[N],
              Compare compare) {
  *out = 0;
  // By now *out is 0, so a null text fails with the same result as an unknown one.
  if (text == nullptr) return false;
  for (uint8 value : order) {
    if (compare(names[value], text) == 0) {
      *out = value;
      return true;
    }
  }
  return false;
}

}  // namespace

const char16* BuildEnumA::ToText(uint8 value) { return kNamesA[value <= 5 ? value : 0]; }
const char16* BuildEnumB::ToText(uint8 value) { return kNamesB[value <= 5 ? value : 0]; }

bool BuildEnumA::FromText(uint8* out, const char16* text) {
  // The names in a table differ even without case, so the order sets only how many comparisons are
  // made, not which value is found.
  static constexpr uint8 kOrder[] = {1, 2, 3, 4, 5, 0};
  return FindName(out, text, kNamesA, kOrder, StringCompareNoCase);
}

bool BuildEnumB::FromText(uint8* out, const char16* text) {
  static constexpr uint8 kOrder[] = {4, 1, 2, 3, 5, 0};
  return FindName(out, text, kNamesB, kOrder, TextCompare);
}

uint8 BuildEnumAFromString(const WideString& text) {
  uint8 value = 0;
  BuildEnumA::FromText(&value, text.Chars());
  // The success flag is dropped, so "Unknown" and a text that is no name both give 0.
  return value;
}

uint8 BuildEnumBFromString(const WideString& text) {
  uint8 value = 0;
  BuildEnumB::FromText(&value, text.Chars());
  return value;
}

}  // namespace keel
