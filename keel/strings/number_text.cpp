/*
 * Turns numbers and bytes into text, and grouped digits back into bytes. Separators and trimming
 * are edits on plain digits that a general formatter produced first. Bytes are written as groups
 * of fixed width, so reading back finds each byte by its position alone and needs no delimiter.
 */
#include "keel/strings/number_text.h"

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/strings/internal/hex_text.h"
#include "keel/strings/string_format.h"

namespace keel {

WideString FormatIntWithSeparators(int32 value) {
  WideString digits;
  digits.AppendInt(value);
  const char16* text = digits.Chars();
  const int32 sign = text[0] == u'-' ? 1 : 0;
  const int32 digitCount = digits.Len() - sign;
  WideString result;
  // Room for the sign and digits, the separators and one more unit: 1234567 needs 7 + 2 + 1 = 10.
  result.Clear(digits.Len() + (digitCount - 1) / 3 + 1);
  result.AppendUnits(text, sign);
  // Only digits are grouped: the sign never starts a group of its own.
  for (int32 i = 0; i < digitCount; ++i) {
    // A separator goes in where the digits still to come are a multiple of three: for 1234567 that
    // is before i = 1 and i = 4.
    if (i != 0 && (digitCount - i) % 3 == 0) result.AppendChar(kListSeparator);
    result.AppendChar(text[sign + i]);
  }
  return result;
}

WideString FloatToTextTrimZeros(double value, int32 minFractionDigits) {
  if (value == 0.0 || value != value) value = 0.0;  // -0.0 and NaN read as +0
  WideString text = StringFormat(u"%f", value);
  // Only a number with its point has zeros to trim; an infinity's text is kept as it is.
  const int32 point = text.IsDecimalNumber() ? text.Find(u".", CaseMode::Sensitive) : -1;
  if (point < 0) return text;
  const int32 length = text.Len();
  const char16* units = text.Chars();
  int32 end = length;  // just after the last non-zero fraction digit, or at the point
  while (end > point + 1 && units[end - 1] == u'0') --end;
  // With no fraction digit left the point goes too: "2.000000" stops at end = 2, just after the
  // point, and is cut to "2".
  if (end == point + 1) end = point;
  text.LeftInPlace(end, false);
  if (minFractionDigits >= 1) {
    // Padding needs the point back if it was cut: "2" becomes "2." and then, for a minimum of 3,
    // "2.000".
    if (end == point) text.AppendChar(u'.');
    for (int32 digits = text.Len() - point - 1; digits < minFractionDigits; ++digits) {
      text.AppendChar(u'0');
    }
  }
  return text;
}

WideString NumberToText(int32 value) { return StringFormat(u"%d", value); }
WideString NumberToText(uint32 value) { return StringFormat(u"%u", value); }
WideString NumberToText(int64 value) { return StringFormat(u"%lld", value); }

WideString WideString::FromBytesAsHex(const uint8* bytes, int32 n) {
  return BytesAsHex(bytes, n, kUpperHexDigits);
}

WideString BytesToHexText(const uint8* bytes, int32 n) {
  return WideString::FromBytesAsHex(bytes, n);
}

WideString BytesToDecimalText(const uint8* bytes, int32 n) {
  WideString text;
  if (bytes == nullptr || n <= 0) return text;
  // Keeps 3 * n + 1 below within int32.
  KEEL_CHECK_MSG(n <= (INT32_MAX - 1) / 3, "too many bytes for one string");
  text.Clear(3 * n + 1);
  for (int32 i = 0; i < n; ++i) {
    const char16 digits[3] = {static_cast<char16>(u'0' + bytes[i] / 100),
                              static_cast<char16>(u'0' + bytes[i] / 10 % 10),
                              static_cast<char16>(u'0' + bytes[i] % 10)};
    text.AppendUnits(digits, 3);
  }
  return text;
}

bool DecimalTextToBytes(const WideString& text, uint8* out, int32 outSize) {
  const int32 length = text.Len();
  // An empty text passes, writes nothing and returns true.
  if (length % 3 != 0 || outSize < length / 3) return false;
  const char16* units = text.Chars();
  // Every group is checked before the first byte is written.
  for (int32 i = 0; i < length; i += 3) {
    // Signs and spaces are turned away here, so the sum below works on digits alone and cannot
    // exceed 999.
    if (!IsDigit(units[i]) || !IsDigit(units[i + 1]) || !IsDigit(units[i + 2])) return false;
    if ((units[i] - u'0') * 100 + (units[i + 1] - u'0') * 10 + (units[i + 2] - u'0') > 255) {
      return false;
    }
  }
  for (int32 i = 0; i < length; i += 3) {
    out[i / 3] = static_cast<uint8>((units[i] - u'0') * 100 + (units[i + 1] - u'0') * 10 +
                                    (units[i + 2] - u'0'));
  }
  return true;
}

bool HexTextToBytes(const WideString& text, uint8* out, int32 outSize) {
  const int32 length = text.Len();
  // Only the length and the room are checked here; the digits are left to HexUnitsToBytes.
  if (length % 2 != 0 || outSize < length / 2) return false;
  return HexUnitsToBytes(text.Chars(), length, out);
}

}  // namespace keel
