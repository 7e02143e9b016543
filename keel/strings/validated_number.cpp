/*
 * Converts the text first and examines its characters only when the result is 0, because 0 can
 * also come from text without a number. The two overloads skip signs and white space alike but
 * differ in what they accept as a written zero.
 */
#include "keel/strings/validated_number.h"

#include <cmath>

#include "keel/base/character_class.h"
#include "keel/base/text_to_number.h"

namespace keel {
namespace {

const char16* SkipSignsAndSpace(const char16* text) {
  while (*text == u'+' || *text == u'-' || IsWhiteSpace(*text)) ++text;
  return text;
}

bool IsFloatZeroText(const char16* text) {
  // "..0" passes at its 0, "x0" stops at the x, and "." runs to the end without a 0.
  for (const char16* c = SkipSignsAndSpace(text); *c != 0 && !IsWhiteSpace(*c); ++c) {
    if (*c == u'0') return true;
    if (*c != u'.') return false;
  }
  return false;
}

bool IsIntZeroText(const char16* text) { return *SkipSignsAndSpace(text) == u'0'; }

}  // namespace

bool TryParseNumber(const char16* text, float* out) {
  if (text == nullptr) return false;
  const float value = TextToFloat(text);
  if (value != 0 || !std::isfinite(value) || IsFloatZeroText(text)) {
    *out = value;
    return true;
  }
  return false;
}

bool TryParseNumber(const char16* text, int32* out) {
  if (text == nullptr) return false;
  const int32 value = TextToInt32(text);
  if (value != 0 || IsIntZeroText(text)) {
    *out = value;
    return true;
  }
  return false;
}

}  // namespace keel
