// Zero-terminated searches without case, on the counted search engine of the strings.
#include "keel/strings/text_search.h"

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/wide_string.h"

namespace keel {

const char16* TextFindNoCase(const char16* text, const char16* sub) {
  if (text == nullptr || sub == nullptr || sub[0] == 0) return nullptr;
  const int32 at = FindUnits(text, CheckedTextLength(text), sub, CheckedTextLength(sub), true);
  return at < 0 ? nullptr : text + at;
}

bool StartsWithNoCaseAscii(const char16* text, const char16* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (FoldCase(*text) != FoldCase(*prefix)) return false;  // a shorter text fails on its 0
  }
  return true;
}

bool ContainsNoCaseAscii(const char16* text, const char16* needle) {
  if (text[0] == 0) return false;
  return needle[0] == 0 || TextFindNoCase(text, needle) != nullptr;
}

bool EndsWithVisibleCharacter(const char16* text) {
  KEEL_CHECK_MSG(text != nullptr, "a null text");
  if (text[0] == 0) return false;
  const char16 last = text[CheckedTextLength(text) - 1];
  return last != u'\t' && last != u'\n' && last != u'\r' && last != u' ';
}

void NextSpaceDelimitedToken(WideString& out, const char16** cursor) {
  const char16* at = *cursor;
  const char16* start = at;
  while (*at != 0 && *at != u' ') ++at;
  out.AppendUnits(start, static_cast<int32>(at - start));
  while (*at == u' ') ++at;
  *cursor = at;
}

int32 SortedTextListFindNoCase(const char16* key, const char16* const* list, int32 count) {
  if (key == nullptr || list == nullptr || count <= 0) return -1;
  // Every candidate in [low, high) shares the key's first p units, ignoring case, so their units
  // at p are readable and sorted.
  int32 low = 0;
  int32 high = count;
  for (int32 p = 0; high - low > 1; ++p) {
    const uint32 unit = FoldCase(key[p]);
    if (unit == 0) return list[low][p] == 0 ? low : -1;
    int32 first = low;
    int32 end = high;
    while (first < end) {  // the first candidate whose unit at p is not below the key's
      const int32 middle = first + (end - first) / 2;
      if (FoldCase(list[middle][p]) < unit) {
        first = middle + 1;
      } else {
        end = middle;
      }
    }
    int32 last = first;
    end = high;
    while (last < end) {  // the first candidate whose unit at p is above the key's
      const int32 middle = last + (end - last) / 2;
      if (FoldCase(list[middle][p]) <= unit) {
        last = middle + 1;
      } else {
        end = middle;
      }
    }
    if (first == last) return -1;
    low = first;
    high = last;
    if (high - low == 1) return StringCompareNoCase(list[low] + p + 1, key + p + 1) == 0 ? low : -1;
  }
  return StringCompareNoCase(list[low], key) == 0 ? low : -1;
}

int32 HexDigitValue(char16 c) {
  if (IsDigit(c)) return c - u'0';
  const char16 lower = ToLowerAscii(c);
  return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : 0;
}

}  // namespace keel
