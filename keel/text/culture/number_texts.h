// Number, percent, currency, memory-size, time-span and date texts: numbers written with a
// culture's decimal, percent or currency rules, and the fixed date and time forms.
#pragma once

#include "keel/containers/counted_ref.h"
#include "keel/platform/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/number_formatting_rules.h"

namespace keel {

// Each takes the culture as given, or the culture manager's format culture when it is null;
// the manager must be initialised (a checked error otherwise). options null means the rules'
// default settings.

// The culture to format with: the given one, else the current format culture.
CountedRef<Culture> ResolveFormatCulture(const CountedRef<Culture>& culture);

// The value (tags 0 to 3) times the multiplier (at least 1) written by the rules; texts and
// enum values give the empty string.
WideString BuildNumberString(const FormatArgValue& value, const NumberFormattingRules& rules,
                             const NumberFormatSettings* options, int32 multiplier);

// The stored value of a number text: int8 to int32, uint8 and uint16 and int64 as int64;
// uint32 and uint64 as uint64; float and double as themselves.
template <typename T>
FormatArgValue NumberArgumentOf(T value) {
  if constexpr (std::is_same_v<T, float>) {
    return FormatArgValue::FromFloat(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return FormatArgValue::FromDouble(value);
  } else if constexpr (std::is_same_v<T, uint32> || std::is_same_v<T, uint64>) {
    return FormatArgValue::FromUInt64(value);
  } else {
    static_assert(std::is_integral_v<T>, "a number type");
    return FormatArgValue::FromInt64(static_cast<int64>(value));
  }
}

WideString NumberValueToString(const FormatArgValue& value, const NumberFormatSettings* options,
                               const CountedRef<Culture>& culture);
// The value times 100 with the percent rules (a float multiplied in single precision).
WideString PercentValueToString(const FormatArgValue& value, const NumberFormatSettings* options,
                                const CountedRef<Culture>& culture);
WideString CurrencyValueToString(const FormatArgValue& value, const WideString& currencyCode,
                                 const NumberFormatSettings* options,
                                 const CountedRef<Culture>& culture);

template <typename T>
WideString NumberToString(T value, const NumberFormatSettings* options = nullptr,
                          const CountedRef<Culture>& culture = nullptr) {
  return NumberValueToString(NumberArgumentOf(value), options, culture);
}
template <typename T>
WideString PercentToString(T value, const NumberFormatSettings* options = nullptr,
                           const CountedRef<Culture>& culture = nullptr) {
  static_assert(std::is_floating_point_v<T>, "percentages are float or double");
  return PercentValueToString(NumberArgumentOf(value), options, culture);
}
template <typename T>
WideString CurrencyToString(T value, const WideString& currencyCode,
                            const NumberFormatSettings* options = nullptr,
                            const CountedRef<Culture>& culture = nullptr) {
  return CurrencyValueToString(NumberArgumentOf(value), currencyCode, options, culture);
}
// An amount in the currency's smallest units: divided by 10 to the rules' default maximum
// fractional digits and written with the default settings.
WideString CurrencyMinorUnitsToString(int64 amount, const WideString& currencyCode,
                                      const CountedRef<Culture>& culture = nullptr);

// standard 1: decimal steps of 1000 ("kB", "MB", ...); any other value: binary steps of 1024
// ("KiB", "MiB", ...). Below 1000 bytes the count is written whole with the unit "B".
WideString MemorySizeToString(uint64 bytes, const NumberFormatSettings* options = nullptr,
                              const CountedRef<Culture>& culture = nullptr, int32 standard = 0);

// Whole hours, then minutes and seconds of two digits ("1:02:05"); below an hour minutes and
// two-digit seconds ("2:05"). Ticks below a second are dropped.
WideString TimeSpanToString(int64 ticks, const CountedRef<Culture>& culture = nullptr);

// Date-time ticks written in the fixed forms "YYYY-MM-DD", "HH:MM:SS" and both joined by a
// space.
WideString DateToPlainString(int64 ticks);
WideString TimeToPlainString(int64 ticks);
WideString DateTimeToPlainString(int64 ticks);

}  // namespace keel
