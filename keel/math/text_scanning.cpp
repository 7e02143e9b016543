/*
 * Small readers of UTF-16 text that take a character, a run of digits or a bracketed suffix, plus
 * one formatter that appends only when its flag bit is set.
 */
#include "keel/math/text_scanning.h"

#include "keel/strings/string_format.h"

namespace keel {

namespace {

bool IsDigit(char16 c) { return c >= u'0' && c <= u'9'; }

}  // namespace

WideString TakeNextNonSeparator(WideString& source) {
  int32 i = 0;
  const int32 n = source.Len();
  const char16* units = source.Chars();
  while (i < n && units[i] == kTextScanSeparator) ++i;
  if (i >= n) {
    source.RemoveAt(0, n);
    return WideString();
  }
  WideString taken(units[i]);
  source.RemoveAt(0, i + 1);
  return taken;
}

float LeadingDigitsValue(const WideString& text) {
  float value = 0.0f;
  for (const char16* p = text.Chars(); *p != 0; ++p) {
    if (IsDigit(*p)) {
      // Each digit moves the value up one decimal place: "1 2 3x9" gives 1, 12, then 123, and the
      // x ends it.
      value = value * 10.0f + static_cast<float>(*p - u'0');
    } else if (*p != kTextScanSeparator) {
      break;
    }
  }
  return value;
}

WideString BracketedSuffix(const WideString& text) {
  const int32 n = text.Len();
  const char16* units = text.Chars();
  if (n == 0 || units[n - 1] != u']') return WideString();
  for (int32 k = n - 2; k >= 0; --k) {
    // For "a[b]c]", n is 6 and k is 1, so the suffix has 6 - 2 - 1 = 3 characters, "b]c".
    if (units[k] == u'[') return WideString(units + k + 1, n - 2 - k);
  }
  return WideString();
}

bool AppendFormattedOnExportFlag(WideString& out, const uint32* value, const void* context,
                                 int32 flags) {
  if ((static_cast<uint32>(flags) & 0x10000000u) == 0) return false;
  const WideString text = StringFormat(u"%lld@%p", static_cast<long long>(*value), context);
  out.AppendUnits(text.Chars(), text.Len());
  return true;
}

}  // namespace keel
