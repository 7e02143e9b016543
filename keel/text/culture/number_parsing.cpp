// Reading numbers written by a culture's number formatting rules.
#include "keel/text/culture/number_parsing.h"

#include "keel/containers/key_rules.h"

namespace keel {

const char16 InvariantDigits[10] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'};

namespace {

constexpr int32 kMaxCountedIntegralDigits = 20;
constexpr int32 kMaxCountedFractionalDigits = 18;

enum ScanFeature : uint8 {
  kSignPrefix = 1 << 0,
  kSignSuffix = 1 << 1,
  kDecimalSeparator = 1 << 2,
  kGrouping = 1 << 3,
  kFailOnOverflow = 1 << 4,
  kReportOverflow = 1 << 5,
};

uint8 ScanFeatureMask(const NumberParseSettings& settings) {
  uint8 mask = kSignPrefix | kSignSuffix | kDecimalSeparator;
  if (settings.useGrouping != 0) mask |= kGrouping;
  if (settings.insideRangeOnly != 0) mask |= kFailOnOverflow;
  if (settings.clampToRange != 0) mask |= kReportOverflow;
  return mask;
}

// The four affix sets every parse tries: the culture's own, with plus forms, with the
// invariant sign characters, and both.
struct AffixSets {
  explicit AffixSets(const NumberFormattingRules& rules)
      : sets{{rules, 0}, {rules, 1}, {rules, 2}, {rules, 3}} {}
  NumberSignAffixes sets[4];
};

struct Cursor {
  const char16* at;
  const char16* end;
};

// Whether the affix's characters stand at the cursor (an empty affix never matches).
bool MatchAffixAt(const Cursor& cursor, const WideString& affix) {
  const int32 n = affix.Len();
  if (n == 0 || cursor.end - cursor.at < n) return false;
  const char16* chars = affix.Chars();
  for (int32 i = 0; i < n; ++i) {
    if (cursor.at[i] != chars[i]) return false;
  }
  return true;
}

// Tries the eight prefixes (or suffixes): set by set, positive form before negative form.
// A match is consumed; returns whether one matched and sets *negative for a negative form.
bool ConsumeSignAffix(Cursor& cursor, const AffixSets& affixes, bool suffix, bool* negative) {
  for (const NumberSignAffixes& set : affixes.sets) {
    const WideString& positive = suffix ? set.GetPositiveSuffix() : set.GetPositivePrefix();
    if (MatchAffixAt(cursor, positive)) {
      cursor.at += positive.Len();
      return true;
    }
    const WideString& negativeForm = suffix ? set.GetNegativeSuffix() : set.GetNegativePrefix();
    if (MatchAffixAt(cursor, negativeForm)) {
      cursor.at += negativeForm.Len();
      *negative = true;
      return true;
    }
  }
  return false;
}

// The digit value of c by the rules' digits or the invariant ones, or -1.
int32 DigitValue(const NumberFormattingRules& rules, char16 c) {
  for (int32 i = 0; i < 10; ++i) {
    if (c == rules.digits[i] || c == InvariantDigits[i]) return i;
  }
  return -1;
}

bool IsDecimalSeparator(const NumberFormattingRules& rules, char16 c) {
  return rules.decimalSeparator != 0 && c == rules.decimalSeparator;
}

struct IntegralScan {
  bool negative = false;
  bool overflow = false;
  bool endedAtDecimal = false;  // the decimal separator was consumed as the last unit
  uint64 value = 0;
  int32 digits = 0;
};

// The shared integral scan: optional sign prefix, digits with group separators, an optional
// decimal separator, an optional sign suffix.
bool ScanNumberText(Cursor& cursor, const NumberFormattingRules& rules, const AffixSets& affixes,
                    uint8 mask, IntegralScan& scan) {
  scan = IntegralScan();
  if (cursor.at >= cursor.end || *cursor.at == 0) return true;
  if (ConsumeSignAffix(cursor, affixes, false, &scan.negative) && (mask & kSignPrefix) == 0) {
    return false;
  }
  const bool checkOverflow = (mask & (kFailOnOverflow | kReportOverflow)) != 0;
  bool atDecimal = false;
  bool standsAlone = true;
  while (cursor.at < cursor.end) {
    const char16 c = *cursor.at;
    if (IsDecimalSeparator(rules, c)) {
      atDecimal = true;
      break;
    }
    if (c == rules.groupingSeparator) {
      if ((mask & kGrouping) == 0) return false;
      ++cursor.at;
      continue;
    }
    const int32 digit = DigitValue(rules, c);
    if (digit < 0) {
      standsAlone = false;
      break;
    }
    ++cursor.at;
    if (scan.digits < kMaxCountedIntegralDigits) {
      ++scan.digits;
      uint64 next = 0;
      // A true overflow test: the product and the sum must both fit 64 bits. An overflow is
      // always recorded, so that no caller is handed a wrapped value.
      const bool overflowed = __builtin_mul_overflow(scan.value, uint64(10), &next) ||
                              __builtin_add_overflow(next, uint64(digit), &next);
      if (overflowed) {
        scan.overflow = true;
        if ((mask & kFailOnOverflow) != 0) return false;
        next = ~uint64(0);
      }
      scan.value = next;
    } else if (checkOverflow) {
      scan.overflow = true;
      if ((mask & kFailOnOverflow) != 0) return false;
    }
  }
  if (atDecimal) {
    if ((mask & kDecimalSeparator) == 0) return false;
    ++cursor.at;
    scan.endedAtDecimal = true;
  }
  if (ConsumeSignAffix(cursor, affixes, true, &scan.negative)) {
    scan.endedAtDecimal = false;
    return (mask & kSignSuffix) != 0;
  }
  return standsAlone;
}

}  // namespace

bool ParseCultureNumber(const char16* text, int32 length, const NumberFormattingRules& rules,
                        const NumberParseSettings& settings, const DoubleRange& range,
                        double* value, int32* consumed) {
  if (text == nullptr || length < 0) length = 0;
  const AffixSets affixes(rules);
  Cursor cursor{text, text + length};
  IntegralScan scan;
  const bool integralGood =
      ScanNumberText(cursor, rules, affixes, ScanFeatureMask(settings), scan) && !scan.overflow;
  bool negative = scan.negative;
  bool fractionGood = true;
  uint64 fraction = 0;
  int32 fractionDigits = 0;
  int32 digitsRead = scan.digits;
  if (integralGood && scan.endedAtDecimal && cursor.at < cursor.end) {
    bool ignored = false;
    if (ConsumeSignAffix(cursor, affixes, false, &ignored)) {
      fractionGood = false;
    } else {
      bool standsAlone = true;
      bool secondDecimal = false;
      while (cursor.at < cursor.end) {
        const char16 c = *cursor.at;
        if (IsDecimalSeparator(rules, c)) {
          secondDecimal = true;
          break;
        }
        if (c == rules.groupingSeparator) {
          fractionGood = false;
          break;
        }
        const int32 digit = DigitValue(rules, c);
        if (digit < 0) {
          standsAlone = false;
          break;
        }
        ++cursor.at;
        ++digitsRead;
        if (fractionDigits < kMaxCountedFractionalDigits) {
          ++fractionDigits;
          fraction = fraction * 10 + uint64(digit);
        }
      }
      if (fractionGood) {
        if (secondDecimal) {
          fractionGood = false;
        } else if (ConsumeSignAffix(cursor, affixes, true, &negative)) {
          fractionGood = true;
        } else {
          fractionGood = standsAlone;
        }
      }
    }
  }
  double result = static_cast<double>(fraction) / static_cast<double>(PowerOfTen(fractionDigits)) +
                  static_cast<double>(scan.value);
  if (negative) result = -result;
  bool ok = integralGood && fractionGood && digitsRead > 0;
  if (ok && settings.insideRangeOnly != 0 && (result < range.min || result > range.max)) ok = false;
  if (ok && settings.clampToRange != 0) {
    result = result < range.min ? range.min : (result < range.max ? result : range.max);
  }
  if (value != nullptr) *value = result;
  if (consumed != nullptr && digitsRead > 0) *consumed = static_cast<int32>(cursor.at - text);
  return ok;
}

bool ParseCultureInteger(const char16* text, int32 length, const NumberFormattingRules& rules,
                         const NumberParseSettings& settings, const IntegerRange& range,
                         bool* negative, uint64* magnitude, int32* consumed) {
  if (text == nullptr || length < 0) length = 0;
  const AffixSets affixes(rules);
  Cursor cursor{text, text + length};
  IntegralScan scan;
  bool ok = ScanNumberText(cursor, rules, affixes, ScanFeatureMask(settings), scan) &&
            scan.digits > 0;
  uint64 result = scan.value;
  // The largest magnitude of the number's sign: the negation of min, or max.
  const uint64 limit = scan.negative ? uint64(0) - static_cast<uint64>(range.min) : range.max;
  if (ok && settings.insideRangeOnly != 0) {
    if (scan.overflow) {
      ok = false;
    } else if (range.isSigned != 0) {
      ok = result <= limit;
    } else {
      ok = result <= range.max && !scan.negative;
    }
  }
  // Without clamping an overflowed magnitude has no value to give.
  if (ok && scan.overflow && settings.clampToRange == 0) ok = false;
  if (ok && settings.clampToRange != 0) {
    const uint64 clampLimit = (range.isSigned == 0 && scan.negative) ? 0 : limit;
    result = scan.overflow ? clampLimit : (result < clampLimit ? result : clampLimit);
  }
  if (negative != nullptr) *negative = scan.negative;
  if (magnitude != nullptr) *magnitude = result;
  if (consumed != nullptr && scan.digits > 0) *consumed = static_cast<int32>(cursor.at - text);
  return ok;
}

uint32 NumberParseSettings::GetHash() const {
  uint32 hash = 0;
  for (uint32 field : {uint32(useGrouping), uint32(insideRangeOnly), uint32(clampToRange)}) {
    hash = MixHashPair(hash, field);
  }
  return hash;
}

const NumberParseSettings* GetDefaultNumberParseSettings() {
  static const NumberParseSettings settings;
  return &settings;
}

}  // namespace keel
