// Number, percent, currency, memory-size, time-span and date texts: numbers written with a
// culture's decimal, percent or currency rules, and the fixed date and time forms. The makers
// themselves are members of LocalizedText (FromNumber ... FromTimeSpan), defined here.
#pragma once

#include <type_traits>

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/number_text_sources.h"

namespace keel {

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

// Number, percent and currency texts of a stored value (tags 0 to 3 give numbers; a text or
// enum value builds the empty string), as the makers and the text loader make them.
LocalizedText MakeDecimalText(const FormatArgValue& value, const NumberFormatSettings* options,
                              const CountedRef<Culture>& culture);
LocalizedText MakePercentText(const FormatArgValue& value, const NumberFormatSettings* options,
                              const CountedRef<Culture>& culture);
LocalizedText MakeCurrencyText(const FormatArgValue& value, const WideString& currencyCode,
                               const NumberFormatSettings* options, const CountedRef<Culture>& culture);
// An amount in minor units that carry minorDigits fractional digits (0 to 18).
LocalizedText MakeMinorUnitsCurrencyText(int64 minorUnits, int32 minorDigits, const WideString& currencyCode,
                                         const CountedRef<Culture>& culture);

// Date-time ticks written in the fixed forms "YYYY-MM-DD", "HH:MM:SS" and both joined by a
// space.
WideString DateToPlainString(int64 ticks);
WideString TimeToPlainString(int64 ticks);
WideString DateTimeToPlainString(int64 ticks);

}  // namespace keel
