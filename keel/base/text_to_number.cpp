// UTF-16 text-to-number conversions. Integers are read here; floating-point text is copied to
// 8-bit form and read under the C locale, so the decimal point is always '.': plain decimal text
// by std::from_chars, every other form (hexadecimal, inf, nan, out of range) by the C library.
#include "keel/base/text_to_number.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/internal/c_locale.h"

namespace keel {
namespace {

int32 DigitValue(char16 c) {
  if (IsDigit(c)) return c - u'0';
  if (IsAsciiLower(c)) return c - u'a' + 10;
  if (IsAsciiUpper(c)) return c - u'A' + 10;
  return 99;
}

template <typename T>
T ReadInteger(const char16* text, const char16** end, int32 base) {
  if (end != nullptr) *end = text;
  if (base != 0 && (base < 2 || base > 36)) return 0;
  const char16* p = text;
  while (IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
      DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }

  constexpr uint64 kMax = uint64(std::numeric_limits<T>::max());
  const uint64 limit = (std::numeric_limits<T>::is_signed && negative) ? kMax + 1 : kMax;
  uint64 value = 0;
  bool overflow = false;
  const char16* digits = p;
  for (int32 d; (d = DigitValue(*p)) < base; ++p) {
    if (value > (limit - uint64(d)) / uint64(base)) overflow = true;
    if (!overflow) value = value * uint64(base) + uint64(d);
  }
  if (p == digits) return 0;
  if (end != nullptr) *end = p;

  if (overflow) {
    if (std::numeric_limits<T>::is_signed && negative) return std::numeric_limits<T>::min();
    return std::numeric_limits<T>::max();
  }
  // Unsigned wrap-around is the intended negation for the unsigned readers; for the signed ones
  // the magnitude is within the type's range, so the conversion back is exact.
  return negative ? T(0 - value) : T(value);
}

bool CanBeInFloatText(char16 c) {
  return IsAlphanumeric(c) || c == u'.' || c == u'+' || c == u'-' || c == u'(' || c == u')' ||
         c == u'_';
}

// The length of the plain decimal number at text ([sign] digits [. digits] [e [sign] digits],
// at least one digit before the exponent), as the C library would read it; 0 when there is none
// or the text is hexadecimal, which only the C library reads.
uint64 PlainDecimalLength(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool any = p != digits;
  if (*p == '.') {
    const char* fraction = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    any = any || p != fraction;
  }
  if (!any) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (*exponent >= '0' && *exponent <= '9') {
      p = exponent;
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  return uint64(p - text);
}

// Plain decimal text by std::from_chars, which rounds as the C library does and needs no locale;
// anything it does not take whole (a value out of range, whose errno the C library sets) goes
// the C library's way. Answers the units read, 0 when the fast way did not apply.
template <typename T>
uint64 ReadPlainDecimal(const char* text, T& value) {
  const uint64 length = PlainDecimalLength(text);
  if (length == 0) return 0;
  // from_chars takes no '+'.
  const char* first = text + (*text == '+' ? 1 : 0);
  const std::from_chars_result result = std::from_chars(first, text + length, value);
  return result.ec == std::errc() && result.ptr == text + length ? length : 0;
}

template <typename T, T (*Read)(const char*, char**, locale_t)>
T ReadFloat(const char16* text, const char16** end) {
  if (end != nullptr) *end = text;
  const char16* p = text;
  while (IsWhiteSpace(*p)) ++p;
  uint64 n = 0;
  while (CanBeInFloatText(p[n])) ++n;
  if (n == 0) return 0;

  // Only the units that can belong to a number are copied, so the C library stops where the
  // UTF-16 text would stop.
  char inlineBuffer[128];
  char* buffer = inlineBuffer;
  // The C heap, not the library's allocator: the allocators stand on this floor.
  if (n >= sizeof(inlineBuffer)) buffer = static_cast<char*>(std::malloc(n + 1));
  KEEL_CHECK_MSG(buffer != nullptr, "out of memory reading a number");
  for (uint64 i = 0; i < n; ++i) buffer[i] = char(p[i]);
  buffer[n] = 0;
  T value = 0;
  uint64 used = ReadPlainDecimal(buffer, value);
  if (used == 0) {
    char* stop = buffer;
    value = Read(buffer, &stop, CLocale());
    used = uint64(stop - buffer);
  }
  if (buffer != inlineBuffer) std::free(buffer);
  if (used == 0) return 0;
  if (end != nullptr) *end = p + used;
  return value;
}

}  // namespace

int32 TextToInt32(const char16* text, const char16** end, int32 base) {
  return ReadInteger<int32>(text, end, base);
}
uint32 TextToUInt32(const char16* text, const char16** end, int32 base) {
  return ReadInteger<uint32>(text, end, base);
}
int64 TextToInt64(const char16* text, const char16** end, int32 base) {
  return ReadInteger<int64>(text, end, base);
}
uint64 TextToUInt64(const char16* text, const char16** end, int32 base) {
  return ReadInteger<uint64>(text, end, base);
}

double TextToDouble(const char16* text, const char16** end) {
  return ReadFloat<double, strtod_l>(text, end);
}
float TextToFloat(const char16* text, const char16** end) {
  return ReadFloat<float, strtof_l>(text, end);
}

}  // namespace keel
