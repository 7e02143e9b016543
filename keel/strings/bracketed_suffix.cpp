// Removal and replacement of a bracketed name suffix.
#include "keel/strings/bracketed_suffix.h"

#include <utility>

#include "keel/base/character_class.h"

namespace keel {
namespace {

// The index of the '[' that opens the final bracketed run, or -1.
int32 FindSuffixOpen(const WideString& text) {
  const int32 n = text.Len();
  if (n == 0 || text.Chars()[n - 1] != u']') return -1;
  for (int32 i = n - 2; i >= 0; --i) {
    if (text.Chars()[i] == u'[') return i;
  }
  return -1;
}

}  // namespace

void StringRemoveBracketedSuffix(WideString& text) {
  int32 end = FindSuffixOpen(text);
  if (end < 0) return;
  while (end > 0 && IsWhiteSpace(text.Chars()[end - 1])) --end;
  text = WideString(text.Chars(), end);
}

WideString StringCopyWithoutBracketedSuffix(const WideString& text) {
  WideString copy(text);
  StringRemoveBracketedSuffix(copy);
  return copy;
}

WideString* StringReplaceBracketedSuffix(WideString* out, const WideString& text,
                                         const WideString& content, bool appendWhenMissing) {
  const int32 open = FindSuffixOpen(text);
  if (open >= 0) {
    WideString result = text.Left(open + 1);
    result.AppendUnits(content.Chars(), content.Len());
    result.AppendChar(u']');
    *out = std::move(result);
  } else if (appendWhenMissing) {
    WideString result = text;
    // An empty text gets the brackets alone, with no separator before them.
    if (text.Len() > 0) result.AppendChar(u' ');
    result.AppendChar(u'[');
    result.AppendUnits(content.Chars(), content.Len());
    result.AppendChar(u']');
    *out = std::move(result);
  } else {
    *out = text;
  }
  return out;
}

}  // namespace keel
