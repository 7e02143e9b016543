// Number formatting rules of a culture (sign affixes, grouping, separators, digits, default
// settings) and the digit output that writes integers and doubles by them.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

class SerialNode;

// How a double is rounded to its last kept fractional digit. Any other value does not round:
// the scaled value is cut toward zero.
enum class RoundingMode : uint32 {
  kHalfToEven = 0,
  kHalfAwayFromZero = 1,
  kHalfTowardZero = 2,
  kAwayFromZero = 3,
  kTowardZero = 4,
  kTowardNegativeInfinity = 5,
  kTowardPositiveInfinity = 6,
};

struct NumberFormatSettings {
  uint8 alwaysSign = 0;   // mark non-negative numbers with the plus sign too
  uint8 useGrouping = 1;  // separate digit groups
  uint32 roundingMode = 0;
  int32 minimumIntegralDigits = 1;
  int32 maximumIntegralDigits = 324;
  int32 minimumFractionalDigits = 0;
  int32 maximumFractionalDigits = 3;

  // Setters that chain: settings.SetUseGrouping(false).SetMaximumFractionalDigits(2).
  NumberFormatSettings& SetAlwaysSign(bool on) { return alwaysSign = on, *this; }
  NumberFormatSettings& SetUseGrouping(bool on) { return useGrouping = on, *this; }
  NumberFormatSettings& SetRoundingMode(uint32 mode) { return roundingMode = mode, *this; }
  NumberFormatSettings& SetMinimumIntegralDigits(int32 n) { return minimumIntegralDigits = n, *this; }
  NumberFormatSettings& SetMaximumIntegralDigits(int32 n) { return maximumIntegralDigits = n, *this; }
  NumberFormatSettings& SetMinimumFractionalDigits(int32 n) {
    return minimumFractionalDigits = n, *this;
  }
  NumberFormatSettings& SetMaximumFractionalDigits(int32 n) {
    return maximumFractionalDigits = n, *this;
  }

  // Writes back the limits the output uses: minima at least 0, maxima at least the minima.
  void NormalizeLimits();
  // The seven fields folded in order (for in-memory maps only).
  uint32 GetHash() const;
  // Appends the settings chain of the literal string form of texts: one item per field that
  // differs from the defaults, joined by '.' (a '.' first when out is not empty).
  void AppendLiteral(WideString& out) const;
  // The seven fields in order (alwaysSign from text serialization version 21); a load reads
  // into the settings as they are.
  static void SerializeStructured(SerialNode node, NumberFormatSettings& settings);
  friend bool operator==(const NumberFormatSettings& a, const NumberFormatSettings& b) {
    return a.alwaysSign == b.alwaysSign && a.useGrouping == b.useGrouping &&
           a.roundingMode == b.roundingMode && a.minimumIntegralDigits == b.minimumIntegralDigits &&
           a.maximumIntegralDigits == b.maximumIntegralDigits &&
           a.minimumFractionalDigits == b.minimumFractionalDigits &&
           a.maximumFractionalDigits == b.maximumFractionalDigits;
  }
};

// The shared default settings (grouping, at most three fractional digits) and the same
// without grouping.
const NumberFormatSettings& GetDefaultNumberFormatSettings();
const NumberFormatSettings& GetDefaultNumberFormatSettingsNoGrouping();

struct NumberFormattingRules {
  WideString notANumberText;
  WideString negativePrefix;
  WideString negativeSuffix;
  WideString positivePrefix;
  WideString positiveSuffix;
  WideString plusSignText;
  WideString minusSignText;
  char16 groupingSeparator = u',';
  char16 decimalSeparator = u'.';  // 0: none is written
  uint8 primaryGroupingSize = 3;   // 0 disables grouping
  uint8 secondaryGroupingSize = 3;
  char16 digits[10] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'};
  NumberFormatSettings defaultSettings;
};

// The one-character sign texts of the invariant rules.
const WideString& InvariantMinusText();
const WideString& InvariantPlusText();

// The culture-independent rules: "NaN", "-" before negative numbers, "," groups of three, '.'
// and the ASCII digits. Built once, read-only afterwards.
const NumberFormattingRules* GetInvariantNumberFormattingRules();

// 10^n for n in 0..18; larger n give 10^18. A negative n is a checked error.
uint64 PowerOfTen(int32 n);

// Appends the integer given as a sign and a magnitude (callers negate in two's complement, so
// the most negative int64 is magnitude 2^63). At most 20 integral digits; the most significant
// ones beyond maximumIntegralDigits are dropped.
void FormatIntegerWithRules(bool negative, uint64 magnitude, const NumberFormattingRules& rules,
                            const NumberFormatSettings& settings, WideString& out);
// Appends the number magnitude / 10^scale (scale 0 to 18, else a checked error) exactly: its
// fraction is rounded to at most min(maximumFractionalDigits, 18) digits by the settings'
// rounding mode in whole numbers, and trailing zeros beyond minimumFractionalDigits are
// dropped, as for a double.
void FormatScaledIntegerWithRules(bool negative, uint64 magnitude, int32 scale,
                                  const NumberFormattingRules& rules,
                                  const NumberFormatSettings& settings, WideString& out);
// Appends the double rounded to at most min(maximumFractionalDigits, 18) fractional digits by
// the settings' rounding mode; trailing zeros beyond minimumFractionalDigits are dropped. NaN
// gives notANumberText alone; an infinity gives the sign affixes around U+221E; magnitudes of
// 2^64 and more are written with all their digits.
void FormatDoubleWithRules(double value, const NumberFormattingRules& rules,
                           const NumberFormatSettings& settings, WideString& out);

// The sign affixes of one formatting or parsing call. Flag bit 0 derives plus forms from the
// negative affixes (the minus text replaced by the plus text) for the positive side; bit 1
// replaces the culture's sign texts by the invariant ones on every side.
class NumberSignAffixes {
 public:
  NumberSignAffixes(const NumberFormattingRules& rules, uint8 flags);
  NumberSignAffixes(const NumberSignAffixes&) = delete;
  NumberSignAffixes& operator=(const NumberSignAffixes&) = delete;

  const WideString& GetNegativePrefix() const;
  const WideString& GetNegativeSuffix() const;
  const WideString& GetPositivePrefix() const;
  const WideString& GetPositiveSuffix() const;

 private:
  const WideString* negativePrefix_ = nullptr;
  const WideString* negativeSuffix_ = nullptr;
  const WideString* positivePrefix_ = nullptr;
  const WideString* positiveSuffix_ = nullptr;
  WideString derivedNegativePrefix_;
  WideString derivedNegativeSuffix_;
  WideString derivedPositivePrefix_;
  WideString derivedPositiveSuffix_;
};

}  // namespace keel
