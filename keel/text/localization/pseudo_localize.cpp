// Pseudo-localization of display strings.
#include "keel/text/localization/pseudo_localize.h"

#include <utility>

namespace keel {
namespace {

constexpr char16 kMarker = 0x2021;
constexpr char16 kArgumentOpen = 0x00AB;
constexpr char16 kArgumentClose = 0x00BB;

char16 LookAlike(char16 c) {
  switch (c) {
    case u'A': return u'4';
    case u'a': return u'@';
    case u'B': case u'b': return u'8';
    case u'E': case u'e': return u'3';
    case u'G': case u'g': return u'9';
    case u'I': return u'1';
    case u'i': return u'!';
    case u'O': case u'o': return u'0';
    case u'S': return u'5';
    case u's': return u'$';
    case u'T': case u't': return u'7';
    case u'Z': case u'z': return u'2';
    default: return c;
  }
}

}  // namespace

WideString& PseudoLocalizeString(WideString& text) {
  const int32 length = text.Len();
  if (length == 0) return text;
  const char16* chars = text.Chars();
  if (length >= 2 && chars[0] == kMarker && chars[length - 1] == kMarker) return text;

  WideString result;
  // The markers and eight arguments fit before any growth.
  result.Reserve(text.Count() + 18);
  result.AppendChar(kMarker);
  bool escaped = false;
  // The next closing brace at or after the walk, found by one forward search: once the search
  // runs off the end, every later opening brace is a plain character without searching again.
  int32 close = 0;
  for (int32 i = 0; i < length; ++i) {
    const char16 c = chars[i];
    if (c == u'{' && !escaped) {
      if (close <= i) {
        close = i + 1;
        while (close < length && chars[close] != u'}') ++close;
      }
      if (close < length) {
        result.AppendChar(kArgumentOpen);
        result.AppendUnits(chars + i, close - i + 1);
        result.AppendChar(kArgumentClose);
        i = close;
        continue;
      }
    }
    escaped = c == u'`' ? !escaped : false;
    result.AppendChar(LookAlike(c));
  }
  result.AppendChar(kMarker);
  text = std::move(result);
  return text;
}

}  // namespace keel
