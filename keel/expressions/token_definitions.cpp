// Number and unit-name token readers.
#include "keel/expressions/token_definitions.h"

#include <array>

#include "keel/expressions/tokens/expression_messages.h"
#include "keel/strings/compare_no_case.h"

namespace keel {

namespace u = units;

constexpr UnitNameEntry UnitParseTable[kUnitParseTableSize] = {
    {u"\u00b5m", u::Micrometre}, {u"um", u::Micrometre},
    {u"mm", u::Millimetre}, {u"millimeter", u::Millimetre}, {u"millimeters", u::Millimetre},
    {u"millimetre", u::Millimetre}, {u"millimetres", u::Millimetre},
    {u"cm", u::Centimetre}, {u"centimeter", u::Centimetre}, {u"centimeters", u::Centimetre},
    {u"centimetre", u::Centimetre}, {u"centimetres", u::Centimetre},
    {u"m", u::Metre}, {u"meter", u::Metre}, {u"meters", u::Metre}, {u"metre", u::Metre},
    {u"metres", u::Metre},
    {u"km", u::Kilometre}, {u"kilometer", u::Kilometre}, {u"kilometers", u::Kilometre},
    {u"kilometre", u::Kilometre}, {u"kilometres", u::Kilometre},
    {u"in", u::Inch}, {u"inch", u::Inch}, {u"inches", u::Inch}, {u"\"", u::Inch},
    {u"ft", u::Foot}, {u"foot", u::Foot}, {u"feet", u::Foot}, {u"'", u::Foot},
    {u"yd", u::Yard}, {u"yard", u::Yard}, {u"yards", u::Yard},
    {u"mi", u::Mile}, {u"mile", u::Mile}, {u"miles", u::Mile},
    {u"nmi", u::NauticalMile},
    {u"\u00b0", u::Degree}, {u"deg", u::Degree}, {u"degree", u::Degree}, {u"degrees", u::Degree},
    {u"rad", u::Radian}, {u"radian", u::Radian}, {u"radians", u::Radian},
    {u"m/s", u::MetrePerSecond}, {u"km/h", u::KilometrePerHour}, {u"mph", u::MilePerHour},
    {u"\u00b0C", u::Celsius}, {u"degC", u::Celsius}, {u"\u00b0F", u::Fahrenheit},
    {u"degF", u::Fahrenheit}, {u"K", u::Kelvin},
    {u"\u00b5g", u::Microgram}, {u"ug", u::Microgram}, {u"mg", u::Milligram},
    {u"g", u::Gram}, {u"gram", u::Gram}, {u"grams", u::Gram},
    {u"kg", u::Kilogram}, {u"kilogram", u::Kilogram}, {u"kilograms", u::Kilogram},
    {u"t", u::Tonne}, {u"tonne", u::Tonne}, {u"tonnes", u::Tonne},
    {u"oz", u::Ounce}, {u"ounce", u::Ounce}, {u"ounces", u::Ounce},
    {u"lb", u::Pound}, {u"pound", u::Pound}, {u"pounds", u::Pound},
    {u"st", u::Stone}, {u"stone", u::Stone},
    {u"\u00b0/s", u::DegreePerSecond}, {u"deg/s", u::DegreePerSecond},
    {u"rad/s", u::RadianPerSecond}, {u"rpm", u::RevolutionPerMinute},
    {u"mW", u::Milliwatt}, {u"W", u::Watt}, {u"kW", u::Kilowatt}, {u"MW", u::Megawatt},
    {u"hp", u::Horsepower},
    {u"\u00b5N", u::Micronewton}, {u"uN", u::Micronewton}, {u"mN", u::Millinewton},
    {u"N", u::Newton}, {u"kN", u::Kilonewton}, {u"MN", u::Meganewton},
    {u"px", u::Pixel}, {u"pixel", u::Pixel}, {u"pixels", u::Pixel}, {u"dB", u::Decibel},
    {u"cd", u::Candela}, {u"lx", u::Lux},
    {u"ms", u::Millisecond}, {u"s", u::Second}, {u"sec", u::Second}, {u"second", u::Second},
    {u"seconds", u::Second}, {u"min", u::Minute}, {u"minute", u::Minute},
    {u"minutes", u::Minute}, {u"h", u::Hour}, {u"hour", u::Hour}, {u"hours", u::Hour},
    {u"d", u::Day}, {u"day", u::Day}, {u"days", u::Day}, {u"mo", u::Month},
    {u"month", u::Month}, {u"months", u::Month}, {u"y", u::Year}, {u"year", u::Year},
    {u"years", u::Year},
    {u"fr", u::Frame}, {u"frame", u::Frame}, {u"frames", u::Frame},
    {u"%", u::Percent},
};

namespace {

// The first character of each unit name, in the table's order: the names that can follow a
// number are found by a scan of these without reading the names themselves.
constexpr std::array<char16, kUnitParseTableSize> kUnitNameFirstChars = [] {
  std::array<char16, kUnitParseTableSize> chars{};
  for (int32 i = 0; i < kUnitParseTableSize; ++i) chars[i] = UnitParseTable[i].name[0];
  return chars;
}();

// Which ASCII characters begin a unit name (bit c % 64 of word c / 64), so that a number
// followed by white space, an operator or the end of the text scans no name at all.
constexpr std::array<uint64, 2> kAsciiUnitNameStarts = [] {
  std::array<uint64, 2> bits{};
  for (const char16 c : kUnitNameFirstChars) {
    if (c < 128) bits[c / 64] |= uint64{1} << (c % 64);
  }
  return bits;
}();

bool MayStartUnitName(char16 c) {
  return c >= 128 || (kAsciiUnitNameStarts[c / 64] >> (c % 64) & 1) != 0;
}

OptionalErrorText NumberError(const ExpressionTokenList& list, const NumberTokenReading& reading) {
  const WideString position = [&] {
    WideString text;
    text.AppendInt(list.OffsetOf(list.Text().cursor) + 1);
    return text;
  }();
  const ExpressionMessage& message = reading.status == NumberReadStatus::kTooLong
                                         ? expression_messages::kNumberTooLong
                                         : expression_messages::kNumberOutOfRange;
  return ExpressionMessageText(message, &position, 1);
}

bool IsRefused(const NumberTokenReading& reading) {
  return reading.status == NumberReadStatus::kTooLong ||
         reading.status == NumberReadStatus::kOutOfRange;
}

// Adds the number as a token of type T, or gives the error of a refused number.
template <typename Make>
OptionalErrorText AddNumber(ExpressionTokenList& list, const NumberTokenReading& reading, Make make) {
  if (IsRefused(reading)) return NumberError(list, reading);
  if (reading.range.has_value()) make(*reading.range, reading.value);
  return std::nullopt;
}

}  // namespace

NumberTokenReading ReadNumberWithRules(const ExpressionTokenList& list,
                                       const ExpressionNumberRules& rules) {
  const ExpressionTextSpan& text = list.Text();
  const NumberReading reading =
      ReadExpressionNumber(text.cursor, static_cast<int32>(text.end - text.cursor), rules);
  NumberTokenReading result = {std::nullopt, reading.value, reading.status};
  if (reading.status == NumberReadStatus::kRead) result.range = list.TakeChars(reading.consumed);
  return result;
}

NumberTokenReading ReadLongerNumber(const ExpressionTokenList& list, const ExpressionNumberRules& a,
                                    const ExpressionNumberRules& b) {
  NumberTokenReading first = ReadNumberWithRules(list, a);
  if (a == b) return first;
  NumberTokenReading second = ReadNumberWithRules(list, b);
  const int32 firstLength = first.range.has_value() ? first.range->Length() : 0;
  const int32 secondLength = second.range.has_value() ? second.range->Length() : 0;
  if (secondLength > firstLength) return second;
  // A refused reading of the second rules still counts when the first found nothing.
  if (firstLength == 0 && IsRefused(second)) return second;
  return first;
}

NumberTokenReading ReadNumberConfiguredRules(const ExpressionTokenList& list) {
  return ReadNumberWithRules(list, GetExpressionNumberRules());
}
NumberTokenReading ReadNumberInvariantRules(const ExpressionTokenList& list) {
  return ReadNumberWithRules(list, *GetInvariantExpressionNumberRules());
}
NumberTokenReading ReadNumberEitherRules(const ExpressionTokenList& list) {
  return ReadLongerNumber(list, GetExpressionNumberRules(), *GetInvariantExpressionNumberRules());
}

OptionalErrorText ReadNumberToken(ExpressionTokenList& list) {
  return AddNumber(list, ReadNumberEitherRules(list), [&](const TokenTextRange& range, double value) {
    list.AddToken(range, MakeTokenValue<NumberToken>(value));
  });
}

OptionalErrorText ReadNumberTokenWithRules(ExpressionTokenList& list,
                                           const ExpressionNumberRules& rules) {
  return AddNumber(list, ReadNumberWithRules(list, rules), [&](const TokenTextRange& range, double value) {
    list.AddToken(range, MakeTokenValue<NumberToken>(value));
  });
}

OptionalErrorText ReadNumberTokenConfiguredRules(ExpressionTokenList& list) {
  return ReadNumberTokenWithRules(list, GetExpressionNumberRules());
}
OptionalErrorText ReadNumberTokenInvariantRules(ExpressionTokenList& list) {
  return ReadNumberTokenWithRules(list, *GetInvariantExpressionNumberRules());
}

OptionalErrorText ReadNumberWithUnitToken(ExpressionTokenList& list) {
  return AddNumber(list, ReadNumberEitherRules(list), [&](const TokenTextRange& number, double value) {
    UnitCode unit = NoUnit;
    TokenTextRange best = number;
    // Most names are passed over by their first character without a call.
    const char16 next = number.end < list.Text().end ? *number.end : 0;
    const bool mayFollow = next != 0 && MayStartUnitName(next);
    for (int32 i = 0; mayFollow && i < kUnitParseTableSize; ++i) {
      if (kUnitNameFirstChars[i] != next) continue;
      const UnitNameEntry& entry = UnitParseTable[i];
      const std::optional<TokenTextRange> match = list.MatchTextAfter(number, entry.name);
      if (match.has_value() && match->end > best.end) {
        best = *match;
        unit = entry.unit;
      }
    }
    list.AddToken(best, MakeTokenValue<NumberWithUnitToken>(NumberWithUnit{value, unit}));
  });
}

UnitNameLookup UnitFromName(const char16* name) {
  if (name != nullptr && name[0] != 0) {
    for (const UnitNameEntry& entry : UnitParseTable) {
      if (StringCompareNoCase(name, entry.name) == 0) return {entry.unit, true};
    }
  }
  return {NoUnit, false};
}

}  // namespace keel
