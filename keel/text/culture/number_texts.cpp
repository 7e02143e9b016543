// Number, percent, currency, memory-size, time-span and date texts.
#include "keel/text/culture/number_texts.h"

#include "keel/platform/check.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

constexpr int64 kTicksPerSecond = 10000000;
constexpr int64 kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64 kTicksPerDay = 24 * 60 * kTicksPerMinute;

// The number and unit of a memory size, and the parts of a time span (the default source
// patterns; localization tables would replace them).
constexpr const char16* kMemorySizePattern = u"{Number} {Unit}";
constexpr const char16* kTimeSpanPatternWithHours = u"{Hours}:{Minutes}:{Seconds}";
constexpr const char16* kTimeSpanPatternWithoutHours = u"{Minutes}:{Seconds}";
constexpr char16 kMemoryPrefixTable[16] = {u'K', u'M', u'G', u'T', u'P', u'E', u'Z', u'Y',
                                           u'k', u'M', u'G', u'T', u'P', u'E', u'Z', u'Y'};
constexpr const char16* kBinaryUnitSuffix = u"iB";
constexpr const char16* kByteUnitSymbol = u"B";

const CountedRef<CompiledFormatPattern>& PatternOf(const char16* text) {
  // One compiled pattern per fixed text, built on first use.
  static const CountedRef<CompiledFormatPattern> memory =
      CompiledFormatPattern::MakeFromString(WideString(kMemorySizePattern));
  static const CountedRef<CompiledFormatPattern> withHours =
      CompiledFormatPattern::MakeFromString(WideString(kTimeSpanPatternWithHours));
  static const CountedRef<CompiledFormatPattern> withoutHours =
      CompiledFormatPattern::MakeFromString(WideString(kTimeSpanPatternWithoutHours));
  if (text == kMemorySizePattern) return memory;
  return text == kTimeSpanPatternWithHours ? withHours : withoutHours;
}

FormatArgValue TextArgument(WideString text) {
  return FormatArgValue::FromText(LocalizedText::FromString(std::move(text)));
}

NumberFormatSettings TimeSpanFieldSettings() {
  NumberFormatSettings s;
  s.minimumIntegralDigits = 2;
  s.maximumIntegralDigits = 2;
  return s;
}

struct CivilDate {
  int64 year;
  int32 month;
  int32 day;
};

// The proleptic Gregorian date of a day count from 0001-01-01.
CivilDate DateOfDays(int64 days) {
  // Days from 0000-03-01, in 400-year eras of 146,097 days.
  const int64 z = days + 306;
  const int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const int64 doe = z - era * 146097;
  const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64 mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int32>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int32>(mp < 10 ? mp + 3 : mp - 9);
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

void SplitTicks(int64 ticks, int64* days, int64* timeOfDay) {
  *days = ticks / kTicksPerDay;
  *timeOfDay = ticks % kTicksPerDay;
  if (*timeOfDay < 0) {
    *timeOfDay += kTicksPerDay;
    --*days;
  }
}

void AppendDate(int64 ticks, WideString& out) {
  int64 days = 0;
  int64 time = 0;
  SplitTicks(ticks, &days, &time);
  const CivilDate date = DateOfDays(days);
  out.AppendFormatted(u"%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
}

void AppendTime(int64 ticks, WideString& out) {
  int64 days = 0;
  int64 time = 0;
  SplitTicks(ticks, &days, &time);
  const int64 seconds = time / kTicksPerSecond;
  out.AppendFormatted(u"%02d:%02d:%02d", int32(seconds / 3600), int32(seconds / 60 % 60),
                      int32(seconds % 60));
}

}  // namespace

CountedRef<Culture> ResolveFormatCulture(const CountedRef<Culture>& culture) {
  KEEL_CHECK_MSG(IsCultureManagerInitialized(),
                 "a number text is made before the culture manager is initialised");
  CountedRef<Culture> resolved = culture.IsEmpty() ? CultureManager::Get()->GetFormatCulture() : culture;
  KEEL_CHECK_MSG(!resolved.IsEmpty(), "a number text is made without a culture");
  return resolved;
}

WideString BuildNumberString(const FormatArgValue& value, const NumberFormattingRules& rules,
                             const NumberFormatSettings* options, int32 multiplier) {
  KEEL_CHECKF(multiplier >= 1, "number multiplier %d below 1", multiplier);
  const NumberFormatSettings settings = options != nullptr ? *options : rules.defaultSettings;
  WideString out;
  switch (value.tag) {
    case FormatArgValue::kInt64: {
      const uint64 product = uint64(value.value.int64Value) * uint64(int64(multiplier));
      const bool negative = static_cast<int64>(product) < 0;
      FormatIntegerWithRules(negative, negative ? uint64(0) - product : product, rules, settings, out);
      break;
    }
    case FormatArgValue::kUInt64:
      FormatIntegerWithRules(false, value.value.uint64Value * uint64(multiplier), rules, settings, out);
      break;
    case FormatArgValue::kFloat:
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

WideString NumberValueToString(const FormatArgValue& value, const NumberFormatSettings* options,
                               const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return BuildNumberString(value, *resolved->GetDecimalFormattingRules(), options, 1);
}

WideString PercentValueToString(const FormatArgValue& value, const NumberFormatSettings* options,
                                const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return BuildNumberString(value, *resolved->GetPercentFormattingRules(), options, 100);
}

WideString CurrencyValueToString(const FormatArgValue& value, const WideString& currencyCode,
                                 const NumberFormatSettings* options,
                                 const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  return BuildNumberString(value, *resolved->GetCurrencyFormattingRules(currencyCode), options, 1);
}

WideString CurrencyMinorUnitsToString(int64 amount, const WideString& currencyCode,
                                      const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  const NumberFormattingRules& rules = *resolved->GetCurrencyFormattingRules(currencyCode);
  const int32 digits = rules.defaultSettings.maximumFractionalDigits;
  const double divisor = static_cast<double>(PowerOfTen(digits > 0 ? digits : 0));
  return BuildNumberString(FormatArgValue::FromDouble(static_cast<double>(amount) / divisor), rules,
                           nullptr, 1);
}

WideString MemorySizeToString(uint64 bytes, const NumberFormatSettings* options,
                              const CountedRef<Culture>& culture, int32 standard) {
  KEEL_CHECK_MSG(IsCultureManagerInitialized(),
                 "a memory size is written before the culture manager is initialised");
  const bool decimal = standard == 1;
  const uint64 step = decimal ? 1000 : 1024;
  WideString number;
  WideString unit;
  if (bytes < 1000) {
    number = NumberToString(bytes, options, culture);
    unit = kByteUnitSymbol;
  } else {
    int32 index = decimal ? 8 : 0;
    uint64 count = bytes;
    while (count >= 1000000) {
      count /= step;
      ++index;
    }
    number = NumberToString(static_cast<double>(count) / static_cast<double>(step), options, culture);
    if (kMemoryPrefixTable[index] != 0) unit.AppendChar(kMemoryPrefixTable[index]);
    const WideString suffix(decimal ? kByteUnitSymbol : kBinaryUnitSuffix);
    unit.AppendUnits(suffix.Chars(), suffix.Len());
  }
  FormatArgumentMap arguments;
  arguments.Add(WideString(u"Number"), TextArgument(std::move(number)));
  arguments.Add(WideString(u"Unit"),
                FormatArgValue::FromText(LocalizedText::FromPlainString(unit)));
  return FormatPatternWithNamedArgs(PatternOf(kMemorySizePattern), arguments);
}

WideString TimeSpanToString(int64 ticks, const CountedRef<Culture>& culture) {
  const CountedRef<Culture> resolved = ResolveFormatCulture(culture);
  const int64 wholeMinutes = ticks / kTicksPerMinute;
  const int32 minute = static_cast<int32>(wholeMinutes - 60 * (wholeMinutes / 60));
  const int64 wholeSeconds = ticks / kTicksPerSecond;
  const int32 second = static_cast<int32>(wholeSeconds - 60 * (wholeSeconds / 60));
  const int64 wholeHours = ticks / (60 * kTicksPerMinute);
  const NumberFormatSettings field = TimeSpanFieldSettings();
  FormatArgumentMap arguments;
  const char16* pattern = kTimeSpanPatternWithoutHours;
  if (wholeHours >= 1) {
    pattern = kTimeSpanPatternWithHours;
    arguments.Add(WideString(u"Hours"), FormatArgValue::FromInt64(wholeHours));
    arguments.Add(WideString(u"Minutes"), TextArgument(NumberToString(minute, &field, resolved)));
  } else {
    arguments.Add(WideString(u"Minutes"), FormatArgValue::FromInt64(minute));
  }
  arguments.Add(WideString(u"Seconds"), TextArgument(NumberToString(second, &field, resolved)));
  return FormatPatternWithNamedArgs(PatternOf(pattern), arguments);
}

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

WideString DateTimeToPlainString(int64 ticks) {
  WideString out;
  AppendDate(ticks, out);
  out.AppendChar(u' ');
  AppendTime(ticks, out);
  return out;
}

}  // namespace keel
