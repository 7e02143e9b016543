// Reading numbers written by a culture's number formatting rules.
#include "keel/text/culture/number_parsing.h"

#include <charconv>
#include <cmath>

#include "keel/containers/key_rules.h"

namespace keel {

const char16 InvariantDigits[10] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'};

namespace {

constexpr int32 kMaxCountedFractionalDigits = 18;
// Significant digits a double keeps for its conversion: more than the 767 that can decide the
// rounding of a decimal to a double; further digits only tell whether any of them is not 0.
constexpr int32 kMaxKeptDigits = 800;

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

// A grouping separator of 0 means none, as for the decimal separator.
bool IsGroupingSeparator(const NumberFormattingRules& rules, char16 c) {
  return rules.groupingSeparator != 0 && c == rules.groupingSeparator;
}

// The significant digits of a number read as a double, for one correctly rounded conversion:
// the value is digits x 10^exponent.
class DecimalDigits {
 public:
  void Add(int32 digit, bool fractional) {
    if (count_ == 0 && digit == 0) {
      // Leading zeros carry no value; in the fraction they still scale it.
      if (fractional) --exponent_;
      return;
    }
    if (count_ < kMaxKeptDigits) {
      chars_[count_++] = static_cast<char>('0' + digit);
      if (fractional) --exponent_;
      return;
    }
    // Past the kept digits an integral digit scales the value and a fractional one is dropped.
    if (!fractional) ++exponent_;
    if (digit != 0) dropped_ = true;
  }

  // +infinity when the value is beyond the largest double.
  double Value() {
    if (count_ == 0) return 0.0;
    int32 n = count_;
    int32 exponent = exponent_;
    if (dropped_) {
      // A 1 after the kept digits stands for the dropped ones: it rounds as they would.
      chars_[n++] = '1';
      --exponent;
    }
    chars_[n++] = 'e';
    const std::to_chars_result written = std::to_chars(chars_ + n, chars_ + sizeof(chars_), exponent);
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(chars_, written.ptr, value);
    // Out of range is past the largest double when the value is at least 1 (its leading digit
    // stands at 10^(count_ + exponent_ - 1)), below the smallest otherwise.
    if (read.ec == std::errc::result_out_of_range) return count_ + exponent_ > 0 ? HUGE_VAL : 0.0;
    return value;
  }

 private:
  char chars_[kMaxKeptDigits + 16];
  int32 count_ = 0;
  int32 exponent_ = 0;
  bool dropped_ = false;
};

struct IntegralScan {
  bool negative = false;
  bool overflow = false;
  bool endedAtDecimal = false;  // the decimal separator was consumed as the last unit
  uint64 value = 0;
  int32 digits = 0;  // every digit read, leading zeros too
  DecimalDigits* decimal = nullptr;  // where a double parse collects its digits
};

// The shared integral scan: optional sign prefix, digits with group separators, an optional
// decimal separator, an optional sign suffix.
bool ScanNumberText(Cursor& cursor, const NumberFormattingRules& rules, const AffixSets& affixes,
                    uint8 mask, IntegralScan& scan) {
  DecimalDigits* const decimal = scan.decimal;
  scan = IntegralScan();
  scan.decimal = decimal;
  if (cursor.at >= cursor.end || *cursor.at == 0) return true;
  if (ConsumeSignAffix(cursor, affixes, false, &scan.negative) && (mask & kSignPrefix) == 0) {
    return false;
  }
  bool atDecimal = false;
  bool standsAlone = true;
  while (cursor.at < cursor.end) {
    const char16 c = *cursor.at;
    if (IsDecimalSeparator(rules, c)) {
      atDecimal = true;
      break;
    }
    if (IsGroupingSeparator(rules, c)) {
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
    ++scan.digits;
    if (scan.decimal != nullptr) {
      scan.decimal->Add(digit, false);
      continue;
    }
    if (scan.overflow) continue;
    uint64 next = 0;
    // Every digit counts, however many there are (leading zeros add nothing): a value past 64
    // bits is an overflow, always recorded, so that no caller is handed a cut or wrapped value.
    if (__builtin_mul_overflow(scan.value, uint64(10), &next) ||
        __builtin_add_overflow(next, uint64(digit), &next)) {
      scan.overflow = true;
      if ((mask & kFailOnOverflow) != 0) return false;
      next = ~uint64(0);
    }
    scan.value = next;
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

// The smallest value of the range: an unsigned range starts at 0 at the lowest.
int64 RangeLow(const IntegerRange& range) { return range.isSigned == 0 && range.min < 0 ? 0 : range.min; }

// Whether the number of this sign and magnitude lies below the range's low end (an overflowed
// negative magnitude lies below any).
bool BelowMin(bool negative, uint64 magnitude, const IntegerRange& range) {
  const int64 low = RangeLow(range);
  if (negative && magnitude != 0) return low >= 0 || magnitude > uint64(0) - static_cast<uint64>(low);
  return low > 0 && magnitude < static_cast<uint64>(low);
}

}  // namespace

bool ParseCultureNumber(const char16* text, int32 length, const NumberFormattingRules& rules,
                        const NumberParseSettings& settings, const DoubleRange& range,
                        double* value, int32* consumed) {
  if (text == nullptr || length < 0) length = 0;
  const AffixSets affixes(rules);
  Cursor cursor{text, text + length};
  DecimalDigits digits;
  IntegralScan scan;
  scan.decimal = &digits;
  const bool integralGood = ScanNumberText(cursor, rules, affixes, ScanFeatureMask(settings), scan);
  bool negative = scan.negative;
  bool fractionGood = true;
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
        if (IsGroupingSeparator(rules, c)) {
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
          digits.Add(digit, true);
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
  double result = digits.Value();
  if (negative) result = -result;
  bool ok = integralGood && fractionGood && digitsRead > 0;
  // Beyond the largest double a number has no value to give, unless it is clamped.
  if (ok && std::isinf(result) && settings.clampToRange == 0) ok = false;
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
  bool resultNegative = scan.negative;
  uint64 result = scan.value;
  // The signed value compared with [min, max]; an unsigned range takes no sign at all, so a
  // negative number (-0 too) lies below it.
  const bool belowMin =
      (scan.negative && range.isSigned == 0) || BelowMin(scan.negative, scan.value, range);
  const bool aboveMax = !scan.negative && (scan.overflow || scan.value > range.max);
  if (ok && settings.insideRangeOnly != 0 && (scan.overflow || belowMin || aboveMax)) ok = false;
  // Without clamping an overflowed magnitude has no value to give.
  if (ok && scan.overflow && settings.clampToRange == 0) ok = false;
  if (ok && settings.clampToRange != 0) {
    if (belowMin) {
      const int64 low = RangeLow(range);
      resultNegative = low < 0;
      result = low < 0 ? uint64(0) - static_cast<uint64>(low) : static_cast<uint64>(low);
    } else if (aboveMax) {
      result = range.max;
    }
  }
  if (negative != nullptr) *negative = resultNegative;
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
