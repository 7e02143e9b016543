/*
 * Converts between booleans and text through two word tables that serve both directions: parsing
 * accepts each word of a table, and writing returns its first. TextToBool tries the words first
 * and reads a number only when none matches.
 */
#include "keel/strings/bool_text.h"

#include "keel/base/text_to_number.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// Entry 0 is also the text written out, so reordering a table changes the output.
constexpr const char16* kTrueWords[] = {u"true", u"yes", u"on"};
constexpr const char16* kFalseWords[] = {u"false", u"no", u"off"};

bool IsOneOf(const char16* text, const char16* const (&words)[3]) {
  for (const char16* word : words) {
    if (StringCompareNoCase(text, word) == 0) return true;
  }
  return false;
}

}  // namespace

bool TextToBool(const char16* text) {
  if (text == nullptr || text[0] == 0) return false;
  if (IsOneOf(text, kTrueWords)) return true;
  if (IsOneOf(text, kFalseWords)) return false;
  return TextToInt32(text) != 0;
}

const char16* BoolToText(bool value) { return value ? kTrueWords[0] : kFalseWords[0]; }

const char16* CanonicalBoolText(const char16* text) {
  if (text == nullptr) return text;
  if (IsOneOf(text, kTrueWords)) return kTrueWords[0];
  if (IsOneOf(text, kFalseWords)) return kFalseWords[0];
  return text;
}

}  // namespace keel
