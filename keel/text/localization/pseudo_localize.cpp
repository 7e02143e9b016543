// Pseudo-localization of display strings.
#include "keel/text/localization/pseudo_localize.h"

#include <array>
#include <cstring>
#include <utility>

#include "keel/base/check.h"

namespace keel {
namespace {

constexpr char16 kMarker = 0x2021;
constexpr char16 kArgumentOpen = 0x00AB;
constexpr char16 kArgumentClose = 0x00BB;

// The look-alike of every ASCII unit (most stand for themselves); units above stay as they are.
constexpr std::array<char16, 128> kLookAlikes = [] {
  std::array<char16, 128> signs{};
  for (int c = 0; c < 128; ++c) signs[c] = static_cast<char16>(c);
  constexpr char16 letters[] = u"AaBbEeGgIiOoSsTtZz";
  constexpr char16 lookAlikes[] = u"4@8833991!005$7722";
  for (int i = 0; letters[i] != 0; ++i) signs[letters[i]] = lookAlikes[i];
  return signs;
}();

}  // namespace

WideString& PseudoLocalizeString(WideString& text) {
  const int32 length = text.Len();
  if (length == 0) return text;
  const char16* chars = text.Chars();
  if (length >= 2 && chars[0] == kMarker && chars[length - 1] == kMarker) return text;

  // The result is written unit by unit into a block sized once: the markers, the terminator
  // and the text itself, with room for eight arguments' brackets before any growth. Each
  // argument makes its two units of room as it is found.
  WideString result;
  GrowableArray<char16>& units = result.CharArray();
  units.SetCapacityExact(length + 3 + 16);
  units.AppendUnset(length + 3);
  char16* out = units.Data();
  int32 at = 0;
  out[at++] = kMarker;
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
        units.AppendUnset(2);
        out = units.Data();
        const int32 n = close - i + 1;
        out[at++] = kArgumentOpen;
        std::memcpy(out + at, chars + i, size_t(n) * sizeof(char16));
        at += n;
        out[at++] = kArgumentClose;
        i = close;
        continue;
      }
    }
    escaped = c == u'`' ? !escaped : false;
    out[at++] = c < 128 ? kLookAlikes[c] : c;
  }
  out[at++] = kMarker;
  out[at++] = 0;
  KEEL_CHECK_MSG(at == units.Count(), "pseudo-localized text of the wrong length");
  text = std::move(result);
  return text;
}

}  // namespace keel
