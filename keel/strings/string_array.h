// StringArray, the growable array of WideStrings, with the questions and edits that compare its
// elements ignoring case: look-up, sorting, membership, unique addition and removal.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/wide_string.h"

namespace keel {

using StringArray = GrowableArray<WideString>;

// Index of the first element equal to match ignoring case, or -1.
int32 StringArrayIndexOfNoCase(const StringArray& array, const WideString& match);
// The first element whose length (Len()) is length and whose first length units equal those
// of text, compared exactly as TextCompareN does (a zero unit in both ends the comparison), or
// null. An element with count 0 has length 0, so an empty text finds the first empty element.
const WideString* StringArrayFindUnits(const StringArray& array, const char16* text, int32 length);
// Sorts count strings in place, ascending by StringCompareNoCase (an empty string compares as
// the empty text), with IntroSort: strings that differ only in case may come in either order.
// Also met as SortStringsNoCase.
void IntroSortStrings(WideString* items, int32 count);
// Whether an element is equal to match ignoring case.
bool StringArrayContainsNoCase(const StringArray& array, const WideString& match);
// The index of an element equal to text, or of a new last element copied from it. text must
// not be an element of the array (a checked error).
int32 StringArrayAddUniqueNoCase(StringArray& array, const WideString& text);
// Removes every element equal to *match, keeping the order of the rest and the array's block;
// returns how many were removed. match must not be an element of the array (a checked error:
// removing it would free the text being compared with).
int32 StringArrayRemoveNoCase(StringArray& array, const WideString* match);
// Removes every empty string, keeping the order of the rest; answers the count left. A null
// array is a checked error.
int32 StringArrayRemoveEmpty(StringArray* array);

// out is emptied and reserved for the set's live count, then given a copy of each element in
// slot order.
template <typename Rules, typename Storage>
void StringSetToArray(const HashSet<WideString, Rules, Storage>& set, StringArray& out) {
  out.Reset(set.Count());
  for (const WideString& text : set) out.Add(text);
}

// Two optional string sets, null when absent: two absent sets are equal, and an absent set
// equals a present one only when that one is empty; two present sets are equal when they hold
// the same strings under the sets' key rules (the order of their slots plays no part).
template <typename Rules, typename Storage>
bool OptionalSetEquals(const HashSet<WideString, Rules, Storage>* a,
                       const HashSet<WideString, Rules, Storage>* b) {
  if (a == nullptr || b == nullptr) {
    return (a == nullptr || a->Count() == 0) && (b == nullptr || b->Count() == 0);
  }
  if (a->Count() != b->Count()) return false;
  for (const WideString& text : *a) {
    if (!b->Contains(text)) return false;
  }
  return true;
}

}  // namespace keel
