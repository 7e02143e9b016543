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

// The unit names grouped by their first character, so that a number is followed by a look at
// the few names that begin with the character after it. ASCII characters have a group each;
// the rare names that begin with another character share one last group, whose first
// characters are compared before a name is read. Inside a group the names are ordered by
// their second character (the one-character names first), each run of one second character in
// table order, so that a reading stops at the run of the text's second character.
struct UnitNameIndex {
  static constexpr int32 kOtherGroup = 128;
  std::array<uint8, kUnitParseTableSize> entries{};     // table indices, grouped
  std::array<uint8, kOtherGroup + 2> groupStarts{};   // group g is [starts[g], starts[g + 1])
};

constexpr int32 UnitNameGroup(char16 c) {
  return c < UnitNameIndex::kOtherGroup ? c : UnitNameIndex::kOtherGroup;
}

constexpr UnitNameIndex kUnitNameIndex = [] {
  static_assert(kUnitParseTableSize <= 255, "unit-name indices are held in bytes");
  UnitNameIndex index;
  std::array<int32, UnitNameIndex::kOtherGroup + 1> counts{};
  for (int32 i = 0; i < kUnitParseTableSize; ++i) ++counts[UnitNameGroup(UnitParseTable[i].name[0])];
  int32 start = 0;
  for (int32 g = 0; g <= UnitNameIndex::kOtherGroup; ++g) {
    index.groupStarts[g] = static_cast<uint8>(start);
    start += counts[g];
  }
  index.groupStarts[UnitNameIndex::kOtherGroup + 1] = static_cast<uint8>(start);
  std::array<int32, UnitNameIndex::kOtherGroup + 1> filled{};
  for (int32 i = 0; i < kUnitParseTableSize; ++i) {
    const int32 g = UnitNameGroup(UnitParseTable[i].name[0]);
    // Insertion by second character; a name goes behind the earlier ones of its run.
    const char16 second = UnitParseTable[i].name[1];
    int32 at = index.groupStarts[g] + filled[g]++;
    while (at > index.groupStarts[g] && UnitParseTable[index.entries[at - 1]].name[1] > second) {
      index.entries[at] = index.entries[at - 1];
      --at;
    }
    index.entries[at] = static_cast<uint8>(i);
  }
  return index;
}();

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
  // One set of rules reads once, its reading handed back where the reader built it.
  if (a == b) return ReadNumberWithRules(list, a);
  NumberTokenReading first = ReadNumberWithRules(list, a);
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
    list.AddNewToken<NumberToken>(range, value);
  });
}

OptionalErrorText ReadNumberTokenWithRules(ExpressionTokenList& list,
                                           const ExpressionNumberRules& rules) {
  return AddNumber(list, ReadNumberWithRules(list, rules), [&](const TokenTextRange& range, double value) {
    list.AddNewToken<NumberToken>(range, value);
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
    // Only the names that begin with the two characters after the number are read, and the
    // one-character name of the first. The longest match wins and, as each run is in table
    // order, the earlier of two that match as far.
    const char16* const end = list.Text().end;
    if (number.end < end) {
      const char16 next = number.end[0];
      const char16 second = number.end + 1 < end ? number.end[1] : char16{0};
      const int32 group = UnitNameGroup(next);
      const int32 last = kUnitNameIndex.groupStarts[group + 1];
      for (int32 k = kUnitNameIndex.groupStarts[group]; k < last; ++k) {
        const UnitNameEntry& entry = UnitParseTable[kUnitNameIndex.entries[k]];
        if (entry.name[1] > second) break;
        if (entry.name[0] != next || (entry.name[1] != 0 && entry.name[1] != second)) continue;
        const std::optional<TokenTextRange> match = list.MatchTextAfter(number, entry.name);
        if (match.has_value() && match->end > best.end) {
          best = *match;
          unit = entry.unit;
        }
      }
    }
    list.AddNewToken<NumberWithUnitToken>(best, NumberWithUnit{value, unit});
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
