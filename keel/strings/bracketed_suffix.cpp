// Removal of a bracketed name suffix.
#include "keel/strings/bracketed_suffix.h"

#include "keel/base/character_class.h"

namespace keel {

void StringRemoveBracketedSuffix(WideString& text) {
  const int32 n = text.Len();
  if (n == 0 || text.Chars()[n - 1] != u']') return;
  int32 open = n - 1;
  while (open >= 0 && text.Chars()[open] != u'[') --open;
  if (open < 0) return;
  int32 end = open;
  while (end > 0 && IsWhiteSpace(text.Chars()[end - 1])) --end;
  text = WideString(text.Chars(), end);
}

WideString StringCopyWithoutBracketedSuffix(const WideString& text) {
  WideString copy(text);
  StringRemoveBracketedSuffix(copy);
  return copy;
}

}  // namespace keel
