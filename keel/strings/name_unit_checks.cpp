/*
 * Turns a name into text and searches it for the first forbidden unit; the two fixed checks only
 * choose the set. The caller's reason is replaced only on refusal, so it keeps its old text when
 * the name passes.
 */
#include "keel/strings/name_unit_checks.h"

#include "keel/base/text_functions.h"
#include "keel/strings/text_tables.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The array's size includes the terminator, hence the subtraction.
static_assert(sizeof(kCharacterSetA) / sizeof(char16) - 1 == 20);

bool IsNameFreeOfUnits(const NameValue& name, const char16* set, WideString* reason) {
  const WideString text = name.ToString();
  const char16* found = TextFindAnyOf(text.Chars(), set);
  if (found == nullptr) return true;
  if (reason != nullptr) {
    *reason = WideString();
    reason->AppendFormatted(u"Name '%s' contains U+%04X, which names may not contain.",
                            text.Chars(), static_cast<uint32>(*found));
  }
  return false;
}

bool IsFreeOfCharacterSetA(const NameValue& name, WideString* reason) {
  return IsNameFreeOfUnits(name, kCharacterSetA, reason);
}

bool IsFreeOfCharacterSetB(const NameValue& name, WideString* reason) {
  return IsNameFreeOfUnits(name, kNameUnsafeUnits, reason);
}

}  // namespace keel
