/*
 * Labels each unit of a text with a character class and appends the labels, closed by an end mark,
 * to the caller's array.
 */
#include "keel/strings/character_runs.h"

#include "keel/base/character_class.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

uint8 ClassOf(char16 unit) {
  if (IsWhiteSpace(unit)) return 1;
  // Must precede the range test below, which letters and digits also satisfy.
  if (IsAlphanumeric(unit)) return 0;
  if (unit > 0x20 && unit < 0x7F) return 2;
  return 4;
}

}  // namespace

void CharacterRunClasses(const WideString& text, GrowableArray<CharacterClassMark>& out) {
  const int32 length = text.Len();
  const char16* units = text.Chars();
  for (int32 i = 0; i < length; ++i) out.Add({ClassOf(units[i]), i});
  out.Add({3, length});
}

}  // namespace keel
