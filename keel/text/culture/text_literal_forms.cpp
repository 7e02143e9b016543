// The literal string forms of number, currency and date texts, of format arguments and of
// number settings.
#include "keel/text/culture/text_literal_forms.h"

#include <charconv>
#include <cmath>
#include <string>

#include "keel/base/check.h"
#include "keel/base/date_time.h"
#include "keel/strings/compare_no_case.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/internal/digit_output.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_text_sources.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_constants.h"

namespace keel {
namespace {

void AppendAscii(WideString& out, const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) out.AppendChar(static_cast<char16>(*p));
}

void AppendText(WideString& out, const char16* text) {
  out.AppendUnits(text, static_cast<int32>(std::char_traits<char16>::length(text)));
}

void AppendInt64(WideString& out, int64 value) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  AppendAscii(out, buffer, r.ptr);
}

template <typename F>
void AppendShortest(WideString& out, F value) {
  char buffer[512];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  KEEL_CHECK_MSG(r.ec == std::errc(), "a floating value did not fit its buffer");
  AppendAscii(out, buffer, r.ptr);
  bool hasPoint = false;
  for (const char* p = buffer; p < r.ptr; ++p) hasPoint = hasPoint || *p == '.';
  // NaN and infinity keep their letters ("nan", "inf", with their sign), which the reader
  // takes; every finite value gets its '.'.
  if (!hasPoint && std::isfinite(value)) out.AppendUnits(u".0", 2);
}

// ", " then the quoted culture name (empty without a culture), then ")".
void AppendCultureAndClose(WideString& out, const CountedRef<Culture>& culture) {
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, culture.IsEmpty() ? WideString() : culture->GetName());
  out.AppendChar(u')');
}

void AppendChainItem(WideString& out, const char16* name) {
  if (out.Len() > 0) out.AppendChar(u'.');
  AppendText(out, name);
  out.AppendChar(u'(');
}

}  // namespace

const char16* RoundingModeKeyword(uint32 mode) {
  return mode < std::size(kRoundingModeKeywords) ? kRoundingModeKeywords[mode] : kFallbackEnumKeyword;
}

const char16* DateTimeStyleKeyword(int32 style) {
  return style >= 0 && style < int32(std::size(kDateTimeStyleKeywords)) ? kDateTimeStyleKeywords[style]
                                                                        : kFallbackEnumKeyword;
}

const char16* ArgumentEnumKeyword(uint8 value) {
  return value < std::size(kArgumentEnumKeywords) ? kArgumentEnumKeywords[value] : kFallbackEnumKeyword;
}

namespace {

template <typename T, size_t N>
bool ParseKeyword(const char16* const (&keywords)[N], T& out, const char16* name) {
  for (size_t i = 0; i < N; ++i) {
    if (StringCompareNoCase(name, keywords[i]) == 0) {
      out = static_cast<T>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseRoundingModeKeyword(uint32& out, const char16* name) {
  return ParseKeyword(kRoundingModeKeywords, out, name);
}
bool ParseDateTimeStyleKeyword(int32& out, const char16* name) {
  return ParseKeyword(kDateTimeStyleKeywords, out, name);
}
bool ParseArgumentEnumKeyword(uint8& out, const char16* name) {
  return ParseKeyword(kArgumentEnumKeywords, out, name);
}

bool ParseRoundingModeKeywordOrZero(uint32& out, const char16* name) {
  out = 0;
  return ParseRoundingModeKeyword(out, name);
}
bool ParseDateTimeStyleKeywordOrZero(int32& out, const char16* name) {
  out = 0;
  return ParseDateTimeStyleKeyword(out, name);
}
bool ParseArgumentEnumKeywordOrZero(uint8& out, const char16* name) {
  out = 0;
  return ParseArgumentEnumKeyword(out, name);
}

void AppendRoundingModeLiteral(WideString& out, uint32 mode) {
  AppendText(out, kRoundingModeQualifier);
  AppendText(out, RoundingModeKeyword(mode));
}

void AppendDateTimeStyleLiteral(WideString& out, int32 style) {
  AppendText(out, kDateTimeStyleQualifier);
  AppendText(out, DateTimeStyleKeyword(style));
}

void AppendArgumentEnumLiteral(WideString& out, uint8 value) {
  AppendText(out, kArgumentEnumQualifier);
  AppendText(out, ArgumentEnumKeyword(value));
}

void AppendBoolLiteral(WideString& out, uint8 value) { AppendText(out, value != 0 ? kKeywordTrue : kKeywordFalse); }

void AppendShortestDouble(WideString& out, double value) { AppendShortest(out, value); }
void AppendShortestFloat(WideString& out, float value) { AppendShortest(out, value); }

void NumberFormatSettings::AppendLiteral(WideString& out) const {
  const NumberFormatSettings& d = GetDefaultNumberFormatSettings();
  if (alwaysSign != d.alwaysSign) {
    AppendChainItem(out, kSettingNameAlwaysSign);
    AppendBoolLiteral(out, alwaysSign);
    out.AppendChar(u')');
  }
  if (useGrouping != d.useGrouping) {
    AppendChainItem(out, kSettingNameUseGrouping);
    AppendBoolLiteral(out, useGrouping);
    out.AppendChar(u')');
  }
  if (roundingMode != d.roundingMode) {
    AppendChainItem(out, kSettingNameRoundingMode);
    AppendRoundingModeLiteral(out, roundingMode);
    out.AppendChar(u')');
  }
  const struct {
    int32 value;
    int32 defaultValue;
    const char16* name;
  } digits[] = {
      {minimumIntegralDigits, d.minimumIntegralDigits, kSettingNameMinimumIntegralDigits},
      {maximumIntegralDigits, d.maximumIntegralDigits, kSettingNameMaximumIntegralDigits},
      {minimumFractionalDigits, d.minimumFractionalDigits, kSettingNameMinimumFractionalDigits},
      {maximumFractionalDigits, d.maximumFractionalDigits, kSettingNameMaximumFractionalDigits},
  };
  for (const auto& item : digits) {
    if (item.value == item.defaultValue) continue;
    AppendChainItem(out, item.name);
    AppendInt64(out, item.value);
    out.AppendChar(u')');
  }
}

void FormatArgValue::AppendLiteral(const FormatArgValue& value, WideString& out) {
  switch (value.tag) {
    case kInt64:
      AppendInt64(out, value.value.int64Value);
      break;
    case kUInt64: {
      char buffer[24];
      const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value.value.uint64Value);
      AppendAscii(out, buffer, r.ptr);
      out.AppendChar(u'u');
      break;
    }
    case kFloat:
      AppendShortestFloat(out, value.value.floatValue);
      out.AppendChar(u'f');
      break;
    case kDouble:
      AppendShortestDouble(out, value.value.doubleValue);
      break;
    case kText:
      KEEL_CHECK_MSG(value.hasText != 0, "a text argument without its text");
      value.text.ExportToString(out, true);
      break;
    case kEnum:
      AppendArgumentEnumLiteral(out, value.value.enumValue);
      break;
    default:
      break;
  }
}

WideString& FormatArgValue::ToLiteral(const FormatArgValue& value, WideString& out) {
  out = WideString();
  AppendLiteral(value, out);
  return out;
}

namespace {

// The keyword, the suffix that says which settings the number has, OPEN, the value and the
// settings chain when the suffix is the custom one.
void AppendNumberValueAndSettings(WideString& out, const char16* keyword, const FormatArgValue& value,
                                  const NumberFormatSettings* options) {
  const char16* suffix = u"";
  WideString chain;
  if (options != nullptr) {
    if (*options == GetDefaultNumberFormatSettings()) {
      suffix = kNumberSuffixGrouped;
    } else if (*options == GetDefaultNumberFormatSettingsNoGrouping()) {
      suffix = kNumberSuffixUngrouped;
    } else {
      options->AppendLiteral(chain);
      if (chain.Len() > 0) suffix = kNumberSuffixCustom;
    }
  }
  AppendText(out, keyword);
  AppendText(out, suffix);
  out.AppendChar(u'(');
  FormatArgValue::AppendLiteral(value, out);
  if (chain.Len() > 0) {
    out.AppendUnits(u", ", 2);
    out.AppendUnits(chain.Chars(), chain.Len());
  }
}

}  // namespace

bool NumberTextSource::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  const char16* keyword = GetKind() == kTextSourcePercent ? kKeywordPercent : kKeywordNumber;
  AppendNumberValueAndSettings(out, keyword, GetValue(), GetOptions());
  AppendCultureAndClose(out, GetCulture());
  return true;
}

namespace {

// The amount of a currency record in minor units of the digits, and whether it is below zero:
// false when a value held as a double has no stable count of them.
bool LiteralCurrencyUnits(const CurrencyTextSource& record, int32 digits, int64& units, bool& negative) {
  if (record.HasMinorUnits() && digits == record.GetMinorDigits()) {
    // The units themselves, whatever their size: the reader makes the same amount of them.
    units = record.GetMinorUnits();
    return true;
  }
  const FormatArgValue& value = record.GetValue();
  double amount = 0.0;
  switch (value.tag) {
    case FormatArgValue::kInt64:
      amount = static_cast<double>(value.value.int64Value);
      break;
    case FormatArgValue::kUInt64:
      amount = static_cast<double>(value.value.uint64Value);
      break;
    case FormatArgValue::kFloat:
      amount = static_cast<double>(value.value.floatValue);
      break;
    case FormatArgValue::kDouble:
      amount = value.value.doubleValue;
      break;
    default:
      break;
  }
  // Rounded as the number output rounds the amount, on its exact value: 0.29 at two digits is
  // 29 units, though 0.29 * 100 is 28.999... in doubles.
  if (!std::isfinite(amount)) return false;
  const int32 n = digits > 0 ? digits : 0;
  double whole = 0.0;
  uint64 fraction = 0;
  internal::SplitAndRoundDouble(std::signbit(amount), amount, n, 0, &whole, &fraction);
  // Beyond the units a double holds exactly, the amount has no stable form: the display string
  // is written instead.
  const uint64 largest = static_cast<uint64>(kLargestLiteralCurrencyUnits);
  uint64 magnitude = 0;
  if (!(whole <= static_cast<double>(largest)) ||
      __builtin_mul_overflow(static_cast<uint64>(whole), PowerOfTen(n), &magnitude) ||
      __builtin_add_overflow(magnitude, fraction, &magnitude) || magnitude > largest) {
    return false;
  }
  negative = std::signbit(amount);
  units = negative ? -static_cast<int64>(magnitude) : static_cast<int64>(magnitude);
  return true;
}

}  // namespace

bool CurrencyTextSource::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  if (GetOptions() != nullptr) {
    // Settings of its own show the digits they ask for, which minor units of the currency
    // cannot carry: the value and the settings are written as a number's are, so that the
    // text reads back showing what it shows.
    AppendNumberValueAndSettings(out, kKeywordCurrency, GetValue(), GetOptions());
    out.AppendUnits(u", ", 2);
    AppendQuotedLiteral(out, currencyCode_);
    AppendCultureAndClose(out, GetCulture());
    return true;
  }
  const CountedRef<Culture> culture = ResolveFormatCulture(GetCulture());
  const int32 digits = culture->GetCurrencyFormattingRules(currencyCode_)->defaultSettings.maximumFractionalDigits;
  int64 units = 0;
  bool negative = false;
  if (!LiteralCurrencyUnits(*this, digits, units, negative)) return false;
  AppendText(out, kKeywordCurrency);
  out.AppendChar(u'(');
  if (units == 0 && negative) {
    // A negative amount of less than a minor unit shows its sign, which no count of units has.
    out.AppendUnits(u"-0.0", 4);
  } else {
    AppendInt64(out, units);
  }
  out.AppendUnits(u", ", 2);
  AppendQuotedLiteral(out, currencyCode_);
  AppendCultureAndClose(out, GetCulture());
  return true;
}

bool DateTimeTextSourceBase::WriteLiteral(WideString& out, const CountedRef<DisplayString>&) const {
  const uint8 kind = GetKind();
  const char16* keyword = kind == kTextSourceDate ? kKeywordDate
                          : kind == kTextSourceTime ? kKeywordTime
                                                    : kKeywordDateTime;
  const bool implicitZone = timeZone_.Len() == 11 &&
                            StringCompareNoCase(timeZone_.Chars(), kImplicitTimeZoneName) == 0;
  // Whole seconds from the Unix epoch, truncated toward zero. Near the ends of the tick range
  // they give no ticks back, and the display string is written instead.
  const int64 seconds = DateTimeTicksToUnixSeconds(&ticks_);
  int64 readBack = 0;
  if (!UnixSecondsToTickCount(seconds, &readBack)) return false;
  AppendText(out, keyword);
  AppendText(out, implicitZone ? kDateSuffixImplicitZone : kDateSuffixExplicitZone);
  out.AppendChar(u'(');
  AppendInt64(out, seconds);
  if (kind != kTextSourceTime) {
    out.AppendUnits(u", ", 2);
    AppendDateTimeStyleLiteral(out, dateStyle_);
  }
  if (kind != kTextSourceDate) {
    out.AppendUnits(u", ", 2);
    AppendDateTimeStyleLiteral(out, timeStyle_);
  }
  if (!implicitZone) {
    out.AppendUnits(u", ", 2);
    AppendQuotedLiteral(out, timeZone_);
  }
  AppendCultureAndClose(out, culture_);
  return true;
}

}  // namespace keel
