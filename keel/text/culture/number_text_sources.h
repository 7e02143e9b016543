// The source records of number, percent, currency, date, time and date-time texts: the value as
// the caller gave it, its options and culture, so that the display string is written again
// with the culture current at a rebuild.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

// The number a text was formatted from (LocalizedText::GetNumberData).
struct TextNumberData {
  enum Kind : uint8 { kDecimal = 0, kPercent = 1 };

  uint8 kind = kDecimal;
  FormatArgValue value;
  bool hasOptions = false;
  NumberFormatSettings options;
};

// The culture a number or date record builds its display string with: its own, else the
// current format culture. A missing one, or an uninitialised manager, is a checked error.
CountedRef<Culture> ResolveFormatCulture(const CountedRef<Culture>& culture);
// The invariant culture, for source strings.
CountedRef<Culture> ResolveInvariantCulture();

// The value (tags 0 to 3) times the multiplier (at least 1) written by the rules with the
// options, or the rules' defaults when options is null; texts and enum values give the empty
// string.
WideString BuildNumberString(const FormatArgValue& value, const NumberFormattingRules& rules,
                             const NumberFormatSettings* options, int32 multiplier);

class NumberTextSource : public TextSourceRecord {
 public:
  bool GetNumberData(TextNumberData& out) const override;
  // The number and percent forms; the currency kind writes its own.
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

  const FormatArgValue& GetValue() const { return value_; }
  const NumberFormatSettings* GetOptions() const { return hasOptions_ ? &options_ : nullptr; }
  const CountedRef<Culture>& GetCulture() const { return culture_; }

 protected:
  // The value is the shared empty text: such a record builds the empty string.
  NumberTextSource() = default;
  NumberTextSource(const FormatArgValue& value, const NumberFormatSettings* options,
                   CountedRef<Culture> culture);

  // Equal values, options (absent ones count as the defaults) and the same culture object.
  bool IsIdenticalNumber(const NumberTextSource& other, uint8 compareFlags) const;
  WideString BuildNumberString(const NumberFormattingRules& rules, int32 multiplier) const;

 private:
  FormatArgValue value_;
  bool hasOptions_ = false;
  NumberFormatSettings options_;
  CountedRef<Culture> culture_;
};

class DecimalTextSource final : public NumberTextSource {
 public:
  DecimalTextSource() = default;
  DecimalTextSource(const FormatArgValue& value, const NumberFormatSettings* options,
                    CountedRef<Culture> culture)
      : NumberTextSource(value, options, std::move(culture)) {}

  uint8 GetKind() const override { return kTextSourceDecimal; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;
};

// Keeps the caller's value; the multiplication by 100 happens at every build.
class PercentTextSource final : public NumberTextSource {
 public:
  PercentTextSource() = default;
  PercentTextSource(const FormatArgValue& value, const NumberFormatSettings* options,
                    CountedRef<Culture> culture)
      : NumberTextSource(value, options, std::move(culture)) {}

  uint8 GetKind() const override { return kTextSourcePercent; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;
  bool GetNumberData(TextNumberData& out) const override;
};

// Two amounts in different currencies are not the same text: the code takes part in identity.
// An amount given in minor units keeps them: its value is their quotient as a double, but the
// display string is written from the units themselves, so no digit is lost.
class CurrencyTextSource final : public NumberTextSource {
 public:
  CurrencyTextSource() = default;
  CurrencyTextSource(const FormatArgValue& value, const NumberFormatSettings* options,
                     CountedRef<Culture> culture, WideString currencyCode)
      : NumberTextSource(value, options, std::move(culture)), currencyCode_(std::move(currencyCode)) {}
  // minorDigits: how many fractional digits the units carry, 0 to 18.
  CurrencyTextSource(int64 minorUnits, int32 minorDigits, CountedRef<Culture> culture,
                     WideString currencyCode);

  uint8 GetKind() const override { return kTextSourceCurrency; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override;
  bool GetNumberData(TextNumberData&) const override { return false; }
  // The amount in the currency's smallest units, rounded half to even; a value that is not
  // finite or does not fit an int64 has no form (its display string is written instead).
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

  const WideString& GetCurrencyCode() const { return currencyCode_; }
  bool HasMinorUnits() const { return minorDigits_ >= 0; }
  int64 GetMinorUnits() const { return minorUnits_; }
  int32 GetMinorDigits() const { return minorDigits_; }

 private:
  WideString BuildCurrencyString(const Culture& culture) const;

  WideString currencyCode_;
  int64 minorUnits_ = 0;
  int32 minorDigits_ = -1;  // -1: the amount is the value alone
};

// The three date kinds write their ticks in a fixed form; the styles, time zone and culture are
// kept for the text's literal and serialized forms and do not change the display string.
class DateTimeTextSourceBase : public TextSourceRecord {
 public:
  int64 GetTicks() const { return ticks_; }
  int32 GetDateStyle() const { return dateStyle_; }
  int32 GetTimeStyle() const { return timeStyle_; }
  const WideString& GetTimeZone() const { return timeZone_; }
  const CountedRef<Culture>& GetCulture() const { return culture_; }

  WideString BuildDisplayString() const override;
  WideString BuildSourceString() const override { return BuildDisplayString(); }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;

 protected:
  DateTimeTextSourceBase() = default;
  DateTimeTextSourceBase(int64 ticks, int32 dateStyle, int32 timeStyle, WideString timeZone,
                         CountedRef<Culture> culture)
      : ticks_(ticks),
        dateStyle_(dateStyle),
        timeStyle_(timeStyle),
        timeZone_(std::move(timeZone)),
        culture_(std::move(culture)) {}

 private:
  int64 ticks_ = 0;
  int32 dateStyle_ = 0;
  int32 timeStyle_ = 0;
  WideString timeZone_;
  CountedRef<Culture> culture_;
};

class DateTextSource final : public DateTimeTextSourceBase {
 public:
  DateTextSource() = default;
  DateTextSource(int64 ticks, int32 dateStyle, WideString timeZone, CountedRef<Culture> culture)
      : DateTimeTextSourceBase(ticks, dateStyle, 0, std::move(timeZone), std::move(culture)) {}
  uint8 GetKind() const override { return kTextSourceDate; }
};

class TimeTextSource final : public DateTimeTextSourceBase {
 public:
  TimeTextSource() = default;
  TimeTextSource(int64 ticks, int32 timeStyle, WideString timeZone, CountedRef<Culture> culture)
      : DateTimeTextSourceBase(ticks, 0, timeStyle, std::move(timeZone), std::move(culture)) {}
  uint8 GetKind() const override { return kTextSourceTime; }
};

class DateTimeTextSource final : public DateTimeTextSourceBase {
 public:
  DateTimeTextSource() = default;
  DateTimeTextSource(int64 ticks, int32 dateStyle, int32 timeStyle, WideString timeZone,
                     CountedRef<Culture> culture)
      : DateTimeTextSourceBase(ticks, dateStyle, timeStyle, std::move(timeZone), std::move(culture)) {}
  uint8 GetKind() const override { return kTextSourceDateTime; }
};

}  // namespace keel
