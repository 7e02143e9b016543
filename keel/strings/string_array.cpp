// String array helpers; equality is WideString::Equals ignoring case.
#include "keel/strings/string_array.h"

#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/containers/sorting.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/internal/inside_block.h"

namespace keel {
namespace {

// Goes by address, not by text: an equal string stored elsewhere passes. The range is the whole
// capacity, so a slot beyond the live count is treated as an element too.
bool IsElementOf(const StringArray& array, const WideString* text) {
  return IsInsideBlock(text, array.Data(), array.Capacity());
}

}  // namespace

int32 StringArrayIndexOfNoCase(const StringArray& array, const WideString& match) {
  return array.FindIndexWhere(
      [&match](const WideString& element) { return WideString::Equals(element, match, true); });
}

const WideString* StringArrayFindUnits(const StringArray& array, const char16* text, int32 length) {
  const int32 index = array.FindIndexWhere([&](const WideString& element) {
    // The length is tested first, so units are compared only in an element that has exactly that
    // many.
    return element.Len() == length && TextCompareN(element.Chars(), text, static_cast<uint64>(length)) == 0;
  });
  return index >= 0 ? &array[index] : nullptr;
}

void IntroSortStrings(WideString* items, int32 count) {
  IntroSort(items, count, [](const WideString& a, const WideString& b) {
    return StringCompareNoCase(a.Chars(), b.Chars()) < 0;
  });
}

bool StringArrayContainsNoCase(const StringArray& array, const WideString& match) {
  return StringArrayIndexOfNoCase(array, match) >= 0;
}

int32 StringArrayAddUniqueNoCase(StringArray& array, const WideString& text) {
  // Checked before the look-up, so an element is refused even when its text would be found and
  // nothing added. Adding may replace the block that text lies in.
  KEEL_CHECK_MSG(!IsElementOf(array, &text), "adding an element of the array to itself");
  const int32 index = StringArrayIndexOfNoCase(array, text);
  if (index >= 0) return index;
  return array.Add(text);
}

int32 StringArrayRemoveEmpty(StringArray* array) {
  KEEL_CHECK_MSG(array != nullptr, "removing the empty strings of no array");
  const WideString empty;
  StringArrayRemoveNoCase(*array, &empty);
  return array->Count();
}

int32 StringArrayRemoveNoCase(StringArray& array, const WideString* match) {
  KEEL_CHECK_MSG(!IsElementOf(array, match), "removing with an element of the array itself");
  WideString* elements = array.Data();
  const int32 count = array.Count();
  int32 kept = 0;
  int32 i = 0;
  while (i < count) {
    // A run of elements to keep moves down as one block.
    const int32 runStart = i;
    while (i < count && !WideString::Equals(elements[i], *match, true)) ++i;
    // Nothing moves while no element has been removed, or when the run is empty. With x, a, b, c
    // and match x, the run from 1 to 3 moves to slot 0; source and target overlap, hence memmove.
    if (runStart != kept && i > runStart) {
      std::memmove(static_cast<void*>(elements + kept), elements + runStart,
                   size_t(i - runStart) * sizeof(WideString));
    }
    kept += i - runStart;
    // The array still counts these slots, so nothing may leave the function between here and the
    // rebuilding below.
    for (; i < count && WideString::Equals(elements[i], *match, true); ++i) elements[i].~WideString();
  }
  const int32 removed = count - kept;
  if (removed > 0) {
    // The vacated slots hold stale bytes: make them empty strings so that the array's own
    // removal destroys nothing twice.
    for (int32 k = kept; k < count; ++k) ::new (static_cast<void*>(elements + k)) WideString();
    array.RemoveAt(kept, removed, false);
  }
  return removed;
}

}  // namespace keel
