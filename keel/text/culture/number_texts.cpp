// Number, percent, currency, memory-size, time-span and date texts and their records.
#include "keel/text/culture/number_texts.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/strings/compare_no_case.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// A tick is 100 nanoseconds. A day has 864,000,000,000 of them, more than 32 bits can hold, so all
// tick arithmetic stays in 64 bits.
constexpr int64 kTicksPerSecond = 10000000;
constexpr int64 kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64 kTicksPerHour = 60 * kTicksPerMinute;
constexpr int64 kTicksPerDay = 24 * kTicksPerHour;

// A calendar date with month and day counted from 1. The year may be 0 or have five digits, since
// ticks can lie before 0001-01-01 or far past 9999.
struct CivilDate {
  int64 year;
  int32 month;
  int32 day;
};

// The proleptic Gregorian date of a day count from 0001-01-01.
CivilDate DateOfDays(int64 days) {
  // Days from 0000-03-01, in 400-year eras of 146,097 days.
  const int64 z = days + 306;
  // Division in C++ rounds toward zero, so a negative z is shifted first to round down. For z = -1
  // this gives era -1 and, on the next line, doe 146096, the last day of that era.
  const int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const int64 doe = z - era * 146097;
  // Year of the era, 0 to 399, found by taking out the leap days before dividing by 365. The last
  // term matters only on the era's final day: for doe 146096 the sum is 146096 - 100 + 4 - 1 =
  // 145999, which gives 399 rather than 400.
  const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day of a year that starts on 1 March, so a leap day falls at the very end and does not shift
  // the other months.
  const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Five months from March have 153 days together, which lets one
  // formula cover the uneven lengths. Day count 0 gives doy 306 and mp 10, hence day 306 - 306 + 1
  // = 1 of month 1.
  const int64 mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int32>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int32>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year: day
  // count 0 has yoe 0 and becomes year 1.
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// Splits ticks into whole days, rounded down, and a time of day that is at least 0 and below one
// day. The date and time writers both depend on that range.
void SplitTicks(int64 ticks, int64* days, int64* timeOfDay) {
  *days = ticks / kTicksPerDay;
  *timeOfDay = ticks % kTicksPerDay;
  // The remainder of a negative count is negative, so one day is borrowed. One second before the
  // epoch first gives day 0 and -10,000,000 ticks, then day -1 and 863,990,000,000 ticks, which is
  // 23:59:59 of the day before.
  if (*timeOfDay < 0) {
    *timeOfDay += kTicksPerDay;
    --*days;
  }
}

// Appends to the string without clearing it, so that date and time can be joined. The year is
// padded to four digits but not cut, so year 29228 is written in full.
void AppendDate(int64 ticks, WideString& out) {
  int64 days = 0;
  int64 time = 0;
  SplitTicks(ticks, &days, &time);
  const CivilDate date = DateOfDays(days);
  out.AppendFormatted(u"%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
}

// The day part is dropped, and so is any fraction of a second. Because the time of day is not
// negative, the fields stay within 00:00:00 and 23:59:59.
void AppendTime(int64 ticks, WideString& out) {
  int64 days = 0;
  int64 time = 0;
  SplitTicks(ticks, &days, &time);
  const int64 seconds = time / kTicksPerSecond;
  out.AppendFormatted(u"%02d:%02d:%02d", int32(seconds / 3600), int32(seconds / 60 % 60),
                      int32(seconds % 60));
}

// Called before the manager is asked for a culture, so that a text built too early stops here with
// a clear message.
void CheckManagerInitialized() {
  KEEL_CHECK_MSG(IsCultureManagerInitialized(),
                 "a number or date text is used before the culture manager is initialised");
}

// Absent options compare as the default settings.
const NumberFormatSettings& OptionsOrDefault(const NumberFormatSettings* options) {
  // Static because a reference to it is returned and must outlive the call.
  static const NumberFormatSettings defaults;
  return options != nullptr ? *options : defaults;
}

// Shared by the decimal, percent and currency makers. The multiplier has to be the one the
// record's own BuildDisplayString uses, or the text would change when it is rebuilt.
template <typename Record>
LocalizedText MakeNumberText(Record&& record, const NumberFormattingRules& rules, int32 multiplier) {
  // The string is built first because it reads the value and options held in the record, which the
  // next line moves away.
  WideString display = BuildNumberString(record.GetValue(), rules, record.GetOptions(), multiplier);
  return MakeGeneratedText(std::move(record), std::move(display));
}

// The localized pattern of the library registered under the key, compiled.
CountedRef<CompiledFormatPattern> UnitPattern(const char16* key, const char16* source) {
  // FromKey takes the source before the key, the reverse of this function's parameters.
  return CompiledFormatPattern::MakeFromText(LocalizedText::FromKey(source, kUnitPatternNamespace, key));
}

// Fixes a field at two digits, so 5 is written "05". Only minutes and seconds use it, and both
// stay below 60.
NumberFormatSettings TimeSpanFieldSettings() {
  NumberFormatSettings s;
  s.minimumIntegralDigits = 2;
  s.maximumIntegralDigits = 2;
  return s;
}

}  // namespace

// The record keeps the culture as it was passed, even when empty, and not the resolved one. A text
// made without a culture therefore looks up the format culture again whenever its display string
// is rebuilt.
LocalizedText MakeDecimalText(const FormatArgValue& value, const NumberFormatSettings* options,
                              const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return MakeNumberText(DecimalTextSource(value, options, culture),
                        *resolved->GetDecimalFormattingRules(), 1);
}

// The value is a fraction: 0.5 is shown as 50 percent. The record stores it unmultiplied, and the
// factor of 100 is applied only while the string is built.
LocalizedText MakePercentText(const FormatArgValue& value, const NumberFormatSettings* options,
                              const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return MakeNumberText(PercentTextSource(value, options, culture),
                        *resolved->GetPercentFormattingRules(), 100);
}

// Differs from the decimal maker in that the rules are looked up by currency code, so the code
// must also go into the record for later rebuilds.
LocalizedText MakeCurrencyText(const FormatArgValue& value, const WideString& currencyCode,
                               const NumberFormatSettings* options, const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return MakeNumberText(CurrencyTextSource(value, options, culture, currencyCode),
                        *resolved->GetCurrencyFormattingRules(currencyCode), 1);
}

// Leaves the string to the record instead of MakeNumberText, because the amount must be written
// from its integer units and not from the double that the base class holds.
LocalizedText MakeMinorUnitsCurrencyText(int64 minorUnits, int32 minorDigits, const WideString& currencyCode,
                                         const CountedRef<Culture>& culture) {
  CurrencyTextSource record(minorUnits, minorDigits, culture, currencyCode);
  WideString display = record.BuildDisplayString();
  return MakeGeneratedText(std::move(record), std::move(display));
}

// Gives the passed culture, or the current format culture when it is empty. The result is checked,
// so callers may dereference it at once.
CountedRef<Culture> ResolveFormatCulture(const CountedRef<Culture>& culture) {
  CheckManagerInitialized();
  CountedRef<Culture> resolved = culture.IsEmpty() ? CultureManager::Get()->GetFormatCulture() : culture;
  KEEL_CHECK_MSG(!resolved.IsEmpty(), "a number or date text is built without a culture");
  return resolved;
}

// Source strings use this culture instead of the record's own, so they do not vary with the format
// culture.
CountedRef<Culture> ResolveInvariantCulture() {
  CheckManagerInitialized();
  CountedRef<Culture> invariant = CultureManager::Get()->GetInvariantCulture();
  KEEL_CHECK_MSG(!invariant.IsEmpty(), "a source string is built without the invariant culture");
  return invariant;
}

// The one place where a stored value becomes digits. Integers stay integers all the way, so 64-bit
// values lose no precision. Null options fall back to the default settings of the given rules, and
// a value that is not a number leaves the string empty.
WideString BuildNumberString(const FormatArgValue& value, const NumberFormattingRules& rules,
                             const NumberFormatSettings* options, int32 multiplier) {
  KEEL_CHECKF(multiplier >= 1, "number multiplier %d below 1", multiplier);
  const NumberFormatSettings settings = options != nullptr ? *options : rules.defaultSettings;
  WideString out;
  switch (value.tag) {
    case FormatArgValue::kInt64: {
      // Multiplied as unsigned because signed overflow is undefined, while this wraps modulo 2^64.
      // For -5 times 100 the product is 2^64 - 500, which reads as -500 when converted back to
      // signed.
      const uint64 product = uint64(value.value.int64Value) * uint64(int64(multiplier));
      const bool negative = static_cast<int64>(product) < 0;
      // Subtracting from zero in unsigned arithmetic gives the magnitude even for the lowest
      // int64, whose positive counterpart does not fit in int64.
      FormatIntegerWithRules(negative, negative ? uint64(0) - product : product, rules, settings, out);
      break;
    }
    case FormatArgValue::kUInt64:
      FormatIntegerWithRules(false, value.value.uint64Value * uint64(multiplier), rules, settings, out);
      break;
    case FormatArgValue::kFloat:
      // The product is taken in float and widened afterwards, so it is rounded to float precision.
      // With 0.1f and 100 that gives exactly 10, whereas widening first would give about
      // 10.00000015.
      FormatDoubleWithRules(static_cast<double>(static_cast<float>(multiplier) * value.value.floatValue),
                            rules, settings, out);
      break;
    case FormatArgValue::kDouble:
      FormatDoubleWithRules(static_cast<double>(multiplier) * value.value.doubleValue, rules,
                            settings, out);
      break;
    default:
      break;
  }
  return out;
}

// --- Records -------------------------------------------------------------------------------

NumberTextSource::NumberTextSource(const FormatArgValue& value, const NumberFormatSettings* options,
                                   CountedRef<Culture> culture)
    : value_(value), culture_(std::move(culture)) {
  // The settings are copied, so the caller's object need not outlive the record. The flag keeps
  // "none given" apart from settings that happen to equal the defaults.
  if (options != nullptr) {
    options_ = *options;
    hasOptions_ = true;
  }
}

// Cultures are compared by address: two separate objects with equal rules count as different, and
// an empty culture matches only another empty one.
bool NumberTextSource::IsIdenticalNumber(const NumberTextSource& other, uint8 compareFlags) const {
  return FormatArgValue::IsIdentical(value_, other.value_, compareFlags) &&
         OptionsOrDefault(GetOptions()) == OptionsOrDefault(other.GetOptions()) &&
         culture_.Get() == other.culture_.Get();
}

// The qualifier is required, since inside the class the plain name finds only this member and not
// the namespace function with four parameters.
WideString NumberTextSource::BuildNumberString(const NumberFormattingRules& rules, int32 multiplier) const {
  return keel::BuildNumberString(value_, rules, GetOptions(), multiplier);
}

// The options are copied out even when none were given, so a reader has to look at hasOptions
// before using them.
bool NumberTextSource::GetNumberData(TextNumberData& out) const {
  out.kind = TextNumberData::kDecimal;
  out.value = value_;
  out.hasOptions = hasOptions_;
  out.options = options_;
  return true;
}

// The cast is unchecked, so the other record must be of this class. The same holds for the other
// IsIdentical methods below.
bool DecimalTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  return IsIdenticalNumber(static_cast<const DecimalTextSource&>(other), compareFlags);
}

// Repeats the work of MakeDecimalText from the stored value, with the culture resolved anew.
WideString DecimalTextSource::BuildDisplayString() const {
  const CountedRef<Culture> culture = ResolveFormatCulture(GetCulture());
  return BuildNumberString(*culture->GetDecimalFormattingRules(), 1);
}

WideString DecimalTextSource::BuildSourceString() const {
  const CountedRef<Culture> culture = ResolveInvariantCulture();
  return BuildNumberString(*culture->GetDecimalFormattingRules(), 1);
}

bool PercentTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  return IsIdenticalNumber(static_cast<const PercentTextSource&>(other), compareFlags);
}

WideString PercentTextSource::BuildDisplayString() const {
  const CountedRef<Culture> culture = ResolveFormatCulture(GetCulture());
  return BuildNumberString(*culture->GetPercentFormattingRules(), 100);
}

// The factor of 100 applies here too, so source and display strings show the same quantity and
// differ only by culture.
WideString PercentTextSource::BuildSourceString() const {
  const CountedRef<Culture> culture = ResolveInvariantCulture();
  return BuildNumberString(*culture->GetPercentFormattingRules(), 100);
}

// The base method sets the kind to decimal, so it must run before the kind is replaced.
bool PercentTextSource::GetNumberData(TextNumberData& out) const {
  NumberTextSource::GetNumberData(out);
  out.kind = TextNumberData::kPercent;
  return true;
}

// The base class receives the amount as a double, for example 12345 with 2 digits as 123.45, while
// the exact units and digit count are kept beside it for writing and comparing.
CurrencyTextSource::CurrencyTextSource(int64 minorUnits, int32 minorDigits, CountedRef<Culture> culture,
                                       WideString currencyCode)
    : NumberTextSource(FormatArgValue::FromDouble(static_cast<double>(minorUnits) /
                                                  static_cast<double>(PowerOfTen(minorDigits))),
                       nullptr, std::move(culture)),
      currencyCode_(std::move(currencyCode)),
      minorUnits_(minorUnits),
      minorDigits_(minorDigits) {
  KEEL_CHECKF(minorDigits >= 0 && minorDigits <= 18, "%d fractional digits of minor units", minorDigits);
}

// Compares the double, options and culture first, then the units and the code. With 0 digits,
// 9007199254740992 and 9007199254740993 units give the same double, and only the units tell them
// apart. If just one side has units, they are not compared.
bool CurrencyTextSource::IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const {
  const auto& o = static_cast<const CurrencyTextSource&>(other);
  // Two amounts in minor units are the same only with the same units: their doubles may not
  // tell them apart.
  const bool sameUnits = !HasMinorUnits() || !o.HasMinorUnits() ||
                         (minorUnits_ == o.minorUnits_ && minorDigits_ == o.minorDigits_);
  return IsIdenticalNumber(o, compareFlags) && sameUnits &&
         WideString::Equals(currencyCode_, o.currencyCode_, false);
}

// Serves both the display and the source string, which differ only in the culture passed in.
WideString CurrencyTextSource::BuildCurrencyString(const Culture& culture) const {
  const NumberFormattingRules& rules = *culture.GetCurrencyFormattingRules(currencyCode_);
  if (!HasMinorUnits()) return BuildNumberString(rules, 1);
  WideString out;
  const bool negative = minorUnits_ < 0;
  // Negated as unsigned so that the lowest int64 also has a magnitude.
  const uint64 magnitude = negative ? uint64(0) - uint64(minorUnits_) : uint64(minorUnits_);
  // Places the decimal separator inside the integer, so no binary rounding occurs: -12345 with 2
  // digits has the digits 123 and 45. This path uses the default settings of the currency rules,
  // since the minor-units constructor takes no options.
  FormatScaledIntegerWithRules(negative, magnitude, minorDigits_, rules, rules.defaultSettings, out);
  return out;
}

WideString CurrencyTextSource::BuildDisplayString() const {
  // The temporary reference lives until the end of the full expression, which keeps the culture
  // alive during the call.
  return BuildCurrencyString(*ResolveFormatCulture(GetCulture()));
}

WideString CurrencyTextSource::BuildSourceString() const {
  return BuildCurrencyString(*ResolveInvariantCulture());
}

WideString DateTimeTextSourceBase::BuildDisplayString() const {
  // The culture is resolved (and so required) though it does not enter the result.
  ResolveFormatCulture(culture_);
  // The ticks alone decide the text; the stored styles and time zone have no effect on it.
  switch (GetKind()) {
    case kTextSourceDate:
      return DateToPlainString(ticks_);
    case kTextSourceTime:
      return TimeToPlainString(ticks_);
    default:
      return DateTimeToPlainString(ticks_);
  }
}

// Styles, time zone and culture count here although they do not change the string, so two records
// can show the same text and still differ. Time zone names match regardless of case, and the
// compare flags are ignored.
bool DateTimeTextSourceBase::IsIdentical(const TextSourceRecord& other, uint8) const {
  const auto& o = static_cast<const DateTimeTextSourceBase&>(other);
  return ticks_ == o.ticks_ && dateStyle_ == o.dateStyle_ && timeStyle_ == o.timeStyle_ &&
         StringCompareNoCase(timeZone_.Chars(), o.timeZone_.Chars()) == 0 &&
         culture_.Get() == o.culture_.Get();
}

// --- Makers --------------------------------------------------------------------------------

#define KEEL_NUMBER_TEXT_MAKERS(T)                                                              \
  LocalizedText LocalizedText::FromNumber(T value, const NumberFormatSettings* options,         \
                                          const CountedRef<Culture>& culture) {                 \
    return MakeDecimalText(NumberArgumentOf(value), options, culture);                              \
  }                                                                                             \
  LocalizedText LocalizedText::FromCurrency(T value, const WideString& currencyCode,            \
                                            const NumberFormatSettings* options,                \
                                            const CountedRef<Culture>& culture) {               \
    return MakeCurrencyText(NumberArgumentOf(value), currencyCode, options, culture);               \
  }
// Each use defines one FromNumber and one FromCurrency overload. A further type needs a line here
// as well as matching declarations in LocalizedText.
KEEL_NUMBER_TEXT_MAKERS(int8)
KEEL_NUMBER_TEXT_MAKERS(uint8)
KEEL_NUMBER_TEXT_MAKERS(int16)
KEEL_NUMBER_TEXT_MAKERS(uint16)
KEEL_NUMBER_TEXT_MAKERS(int32)
KEEL_NUMBER_TEXT_MAKERS(uint32)
KEEL_NUMBER_TEXT_MAKERS(int64)
KEEL_NUMBER_TEXT_MAKERS(uint64)
KEEL_NUMBER_TEXT_MAKERS(float)
KEEL_NUMBER_TEXT_MAKERS(double)
#undef KEEL_NUMBER_TEXT_MAKERS

LocalizedText LocalizedText::FromPercent(float value, const NumberFormatSettings* options,
                                         const CountedRef<Culture>& culture) {
  // Kept as a float, so the multiplication by 100 also happens in float precision.
  return MakePercentText(FormatArgValue::FromFloat(value), options, culture);
}

LocalizedText LocalizedText::FromPercent(double value, const NumberFormatSettings* options,
                                         const CountedRef<Culture>& culture) {
  return MakePercentText(FormatArgValue::FromDouble(value), options, culture);
}

LocalizedText LocalizedText::FromCurrencyMinorUnits(int64 amount, const WideString& currencyCode,
                                                    const CountedRef<Culture>& culture) {
  // Resolved here only to learn how many fractional digits the currency has; the record still gets
  // the culture as passed.
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  const int32 digits = resolved->GetCurrencyFormattingRules(currencyCode)->defaultSettings.maximumFractionalDigits;
  // Clamped to the range the record's constructor checks. The count is stored with the amount, so
  // a later rebuild under another culture does not rescale it.
  return MakeMinorUnitsCurrencyText(amount, digits < 0 ? 0 : (digits > 18 ? 18 : digits), currencyCode, culture);
}

LocalizedText LocalizedText::FromDate(const int64& ticks, int32 dateStyle, const WideString& timeZone,
                                      const CountedRef<Culture>& culture) {
  // Called only for its checks, so that a date text fails when it is made and not first when it is
  // rebuilt. The time and date-time makers do the same.
  ResolveFormatCulture(culture);
  return MakeGeneratedText(DateTextSource(ticks, dateStyle, timeZone, culture), DateToPlainString(ticks));
}

LocalizedText LocalizedText::FromTime(const int64& ticks, int32 timeStyle, const WideString& timeZone,
                                      const CountedRef<Culture>& culture) {
  ResolveFormatCulture(culture);
  return MakeGeneratedText(TimeTextSource(ticks, timeStyle, timeZone, culture), TimeToPlainString(ticks));
}

LocalizedText LocalizedText::FromDateTime(const int64& ticks, int32 dateStyle, int32 timeStyle,
                                          const WideString& timeZone,
                                          const CountedRef<Culture>& culture) {
  ResolveFormatCulture(culture);
  return MakeGeneratedText(DateTimeTextSource(ticks, dateStyle, timeStyle, timeZone, culture),
                           DateTimeToPlainString(ticks));
}

LocalizedText LocalizedText::FromMemorySize(uint64 bytes, const NumberFormatSettings* options,
                                            const CountedRef<Culture>& culture, int32 standard) {
  CheckManagerInitialized();
  // Only 1 selects steps of 1000; every other value, including negative ones, means steps of 1024.
  const bool decimal = standard == 1;
  const uint64 step = decimal ? 1000 : 1024;
  LocalizedText number;
  WideString unit;
  // The limit is 1000 for both standards, so 1000 bytes in binary units are already written as
  // 0.977 KiB.
  if (bytes < 1000) {
    number = FromNumber(bytes, options, culture);
    unit = kByteUnitSymbol;
  } else {
    // The decimal prefixes start at entry 8 of the table and the binary ones at entry 0.
    int32 index = decimal ? 8 : 0;
    uint64 count = bytes;
    // Stops one step early so that the last division can be done in floating point and keep
    // decimals. In binary units 1048575 becomes 1023 with index 1, then 1023 / 1024, shown as
    // 0.999 MiB. The integer divisions drop their remainders, so larger sizes are rounded down at
    // each step.
    while (count >= 1000000) {
      count /= step;
      ++index;
    }
    number = FromNumber(static_cast<double>(count) / static_cast<double>(step), options, culture);
    // A zero entry stands for no prefix and must not be appended as a character.
    if (kMemoryPrefixTable[index] != 0) unit.AppendChar(kMemoryPrefixTable[index]);
    const WideString suffix(decimal ? kByteUnitSymbol : kBinaryUnitSuffix);
    unit.AppendUnits(suffix.Chars(), suffix.Len());
  }
  FormatArgumentMap arguments;
  // Number and unit are passed by name, so a localized pattern may reorder them. The names must
  // match the placeholders in the pattern.
  arguments.Add(WideString(u"Number"), FormatArgValue::FromText(number));
  arguments.Add(WideString(u"Unit"), FormatArgValue::FromText(FromPlainString(std::move(unit))));
  return FormatNamedFromList(UnitPattern(kMemorySizePatternKey, kMemorySizePattern), arguments);
}

LocalizedText LocalizedText::FromMemorySize(uint64 bytes, int32 standard) {
  // The null culture becomes an empty reference, so the number follows the format culture.
  return FromMemorySize(bytes, nullptr, nullptr, standard);
}

LocalizedText LocalizedText::FromTimeSpan(const int64& ticks, const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  // The fields are those of the magnitude (the most negative count too); a negative span gets
  // the culture's minus once, before its leading field.
  const uint64 magnitude = ticks < 0 ? uint64(0) - uint64(ticks) : uint64(ticks);
  const uint64 wholeSeconds = magnitude / uint64(kTicksPerSecond);
  const bool negative = ticks < 0 && wholeSeconds > 0;  // less than a second shows as none
  const int32 second = static_cast<int32>(wholeSeconds % 60);
  const int32 minute = static_cast<int32>(wholeSeconds / 60 % 60);
  // Hours are not split into days and have no upper limit, so 100 hours are written as 100:00:00.
  const uint64 hours = wholeSeconds / 3600;
  const NumberFormatSettings field = TimeSpanFieldSettings();

  // The leading field is a plain number without the two-digit settings: 125 seconds start with
  // "2", not "02". A span of 3725 seconds has hour 1, minute 2 and second 5.
  const FormatArgValue leading =
      FormatArgValue::FromInt64(hours >= 1 ? static_cast<int64>(hours) : minute);
  FormatArgValue leadingField = leading;
  // The sign is a separate piece in front of the number because the number itself may be zero: -30
  // seconds has minute 0 and must still read -0:30.
  if (negative) {
    GrowableArray<FormatArgValue> signed_;
    signed_.Add(FormatArgValue::FromText(
        AsCultureInvariantCopy(resolved->GetDecimalFormattingRules()->negativePrefix)));
    signed_.Add(leading);
    leadingField = FormatArgValue::FromText(
        FormatOrdered(CompiledFormatPattern::MakeFromString(WideString(u"{0}{1}")), std::move(signed_)));
  }
  FormatArgumentMap arguments;
  const char16* key = kTimeSpanWithoutHoursKey;
  const char16* source = kTimeSpanPatternWithoutHours;
  if (hours >= 1) {
    key = kTimeSpanWithHoursKey;
    source = kTimeSpanPatternWithHours;
    arguments.Add(WideString(u"Hours"), leadingField);
    // Once hours lead, the minutes are an inner field and need padding to two digits.
    arguments.Add(WideString(u"Minutes"), FormatArgValue::FromText(FromNumber(minute, &field, resolved)));
  } else {
    arguments.Add(WideString(u"Minutes"), leadingField);
  }
  arguments.Add(WideString(u"Seconds"), FormatArgValue::FromText(FromNumber(second, &field, resolved)));
  return FormatNamedFromList(UnitPattern(key, source), arguments);
}

// Used by both the makers and the records, so a rebuilt text equals the one first made.
WideString DateToPlainString(int64 ticks) {
  WideString out;
  AppendDate(ticks, out);
  return out;
}

WideString TimeToPlainString(int64 ticks) {
  WideString out;
  AppendTime(ticks, out);
  return out;
}

// Both halves split the same ticks, so they agree on the day even before the epoch: -1 second
// gives 0000-12-31 23:59:59.
WideString DateTimeToPlainString(int64 ticks) {
  WideString out;
  AppendDate(ticks, out);
  out.AppendChar(u' ');
  AppendTime(ticks, out);
  return out;
}

}  // namespace keel
