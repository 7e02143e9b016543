// The digit output: integers and doubles written by a culture's number formatting rules.
#include "keel/text/culture/number_formatting_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "keel/base/check.h"
#include "keel/containers/key_rules.h"
#include "keel/text/culture/internal/digit_output.h"

namespace keel {
namespace {

constexpr int32 kMaxIntegralDigits = 20;
constexpr int32 kMaxFractionalDigits = 18;
constexpr double kTwoTo64 = 18446744073709551616.0;

constexpr uint64 kPowersOfTen[19] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull};

struct EffectiveLimits {
  int32 minIntegral;
  int32 maxIntegral;
  int32 minFractional;
  int32 maxFractional;
};

EffectiveLimits LimitsOf(const NumberFormatSettings& settings) {
  EffectiveLimits limits;
  limits.minIntegral = settings.minimumIntegralDigits > 0 ? settings.minimumIntegralDigits : 0;
  limits.maxIntegral = settings.maximumIntegralDigits > limits.minIntegral
                           ? settings.maximumIntegralDigits
                           : limits.minIntegral;
  limits.minFractional =
      settings.minimumFractionalDigits > 0 ? settings.minimumFractionalDigits : 0;
  limits.maxFractional = settings.maximumFractionalDigits > limits.minFractional
                             ? settings.maximumFractionalDigits
                             : limits.minFractional;
  return limits;
}

// The grouping walk over digit values given least significant first; out receives the
// characters reversed (most significant first) and a terminating zero.
int32 GroupDigitValues(const uint8* values, int32 valueCount, bool grouping, uint8 primary,
                       uint8 secondary, char16 separator, const char16* digits, int32 minDigits,
                       int32 maxDigits, char16* out, int32 capacity) {
  // A separator of 0 means none, as for the decimal separator: no zero unit enters the text.
  if (separator == 0) grouping = false;
  int32 length = 0;
  int32 produced = 0;
  uint8 counter = primary;
  auto put = [&](char16 c) {
    KEEL_CHECK_MSG(length < capacity - 1, "grouped digits overflow their buffer");
    out[length++] = c;
  };
  auto groupStep = [&]() {
    if (!grouping) return;
    if (counter != 0) {
      --counter;
    } else {
      put(separator);
      counter = static_cast<uint8>(secondary - 1);
    }
  };
  while (produced < maxDigits && produced < valueCount) {
    groupStep();
    put(digits[values[produced]]);
    ++produced;
  }
  const int32 byLimit = kMaxIntegralDigits - produced;
  const int32 byMinimum = minDigits - produced;
  const int32 zeros = byLimit < byMinimum ? byLimit : byMinimum;
  for (int32 i = 0; i < zeros; ++i) {
    groupStep();
    put(digits[0]);
  }
  for (int32 i = 0, j = length - 1; i < j; ++i, --j) {
    const char16 c = out[i];
    out[i] = out[j];
    out[j] = c;
  }
  out[length] = 0;
  return length;
}

// The digit values of a whole double of 2^64 or more, least significant first.
int32 DigitValuesOfLargeDouble(double magnitude, uint8* values, int32 capacity) {
  char text[400];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::fixed, 0);
  KEEL_CHECK_MSG(result.ec == std::errc(), "a large double did not convert to digits");
  const int32 n = static_cast<int32>(result.ptr - text);
  KEEL_CHECK_MSG(n <= capacity, "a large double has more digits than a double can have");
  for (int32 i = 0; i < n; ++i) values[i] = static_cast<uint8>(text[n - 1 - i] - '0');
  return n;
}

// Whether dropping a nonzero rest from a magnitude rounds it up by the mode: restAgainstHalf
// tells whether the rest lies below (-1), at (0) or above (1) one half of the last digit kept,
// which is odd or even.
bool RestRoundsUp(bool negative, int32 restAgainstHalf, bool oddLast, uint32 mode) {
  switch (mode) {
    case 0:
      return restAgainstHalf > 0 || (restAgainstHalf == 0 && oddLast);
    case 1:
      return restAgainstHalf >= 0;
    case 2:
      return restAgainstHalf > 0;
    case 3:
      return true;
    case 5:
      return negative;
    case 6:
      return !negative;
    default:
      return false;  // toward zero, and the modes that cut
  }
}

// Whether dropping the remainder r of 10^k (k at least 1) from a magnitude rounds it up by the
// mode, the kept last digit being odd or even.
bool RoundsUp(bool negative, uint64 r, uint64 scale, bool oddLast, uint32 mode) {
  if (r == 0) return false;
  const uint64 half = scale / 2;
  return RestRoundsUp(negative, r < half ? -1 : (r > half ? 1 : 0), oddLast, mode);
}

__extension__ typedef unsigned __int128 uint128;

// How far below the last asked digit the double's own spacing must lie for a value next to a
// half of that digit to be taken as the half: 2^-20 of the digit. A double this close to a half
// is the nearest double to the half's decimal text (0.145 is stored as 0.14499999999999999),
// while any other decimal it could stand for needs far more digits than were asked.
constexpr int32 kHalfSnapBits = 20;

// The magnitude of a finite double split exactly at its n-th fractional digit (n at most 18):
// the whole part, the n digits after the point as an integer, where the rest beyond them lies
// against one half of the last, and whether that last digit kept is odd.
struct ExactSplit {
  double integral;  // whole, held exactly
  uint64 fraction;  // below 10^n
  bool restNonZero;
  int32 restAgainstHalf;  // -1 below, 0 at, 1 above
  bool oddLast;           // of the fraction, or of the whole part when n is 0
};

ExactSplit SplitExactly(double magnitude, int32 n) {
  uint64 bits = 0;
  std::memcpy(&bits, &magnitude, sizeof(bits));
  const int32 biased = static_cast<int32>(bits >> 52) & 0x7ff;
  uint64 mantissa = bits & ((uint64(1) << 52) - 1);
  if (biased != 0) mantissa |= uint64(1) << 52;
  // magnitude = mantissa / 2^shift
  const int32 shift = 1075 - (biased != 0 ? biased : 1);
  // Only a rest decides a rounding, so the parity matters only below 2^53, where the whole
  // part is mantissa >> shift; a whole double past 2^64 has no integer to ask.
  ExactSplit split{magnitude, 0, false, -1, false};
  if (shift <= 0 || mantissa == 0) return split;  // whole already
  uint64 fractionBits = mantissa;
  split.integral = 0.0;
  if (shift < 53) {
    split.integral = static_cast<double>(mantissa >> shift);
    split.oddLast = n == 0 && ((mantissa >> shift) & 1) != 0;
    fractionBits = mantissa & ((uint64(1) << shift) - 1);
  }
  if (fractionBits == 0) return split;
  split.restNonZero = true;
  // fractionBits x 10^n stays below 2^113, so from a shift of 114 on it lies below half of one
  // last digit (2^(shift - 1)): the digits are 0 and the rest lies below a half.
  if (shift >= 114) return split;
  const uint64 unit = PowerOfTen(n);  // one unit of fractionBits, in units of the rest
  const uint128 scaled = static_cast<uint128>(fractionBits) * unit;
  const uint128 digitUnit = static_cast<uint128>(1) << shift;  // one last digit
  split.fraction = static_cast<uint64>(scaled >> shift);
  if (n > 0) split.oddLast = (split.fraction & 1) != 0;
  const uint128 rest = scaled & (digitUnit - 1);
  const uint128 half = digitUnit >> 1;
  split.restNonZero = rest != 0;
  if (rest == half) {
    split.restAgainstHalf = 0;
    return split;
  }
  split.restAgainstHalf = rest < half ? -1 : 1;
  if ((static_cast<uint128>(unit) << kHalfSnapBits) <= digitUnit) {
    // The half is taken when it lies within half the spacing of doubles here, that is when its
    // decimal text reads as this very double (just above a power of two the spacing below is
    // half as wide); a tie of that reading goes to the even mantissa, as reading does.
    const uint128 distance = rest < half ? half - rest : rest - half;
    const bool narrowBelow = rest > half && mantissa == (uint64(1) << 52) && biased > 1;
    const uint128 twice = distance << (narrowBelow ? 2 : 1);
    if (twice < unit || (twice == unit && (mantissa & 1) == 0)) split.restAgainstHalf = 0;
  }
  return split;
}

void AppendInfinity(bool negative, bool alwaysSign, const NumberFormattingRules& rules,
                    WideString& out) {
  static constexpr char16 kInfinity[] = {0x221E, 0};
  internal::AppendNumberParts(negative, alwaysSign, rules, kInfinity, 1, nullptr, 0, out);
}

const WideString& EmptyAffix() {
  static const WideString empty;
  return empty;
}

// A copy of text with every occurrence of from replaced by to, case-sensitively.
WideString ReplacedCopy(const WideString& text, const WideString& from, const WideString& to) {
  WideString copy(text);
  copy.ReplaceInPlace(from.Chars(), to.Chars(), CaseMode::Sensitive);
  return copy;
}

}  // namespace

void NumberFormatSettings::NormalizeLimits() {
  const EffectiveLimits limits = LimitsOf(*this);
  minimumIntegralDigits = limits.minIntegral;
  minimumFractionalDigits = limits.minFractional;
  maximumIntegralDigits = limits.maxIntegral;
  maximumFractionalDigits = limits.maxFractional;
}

const WideString& InvariantMinusText() {
  static const WideString text(u"-");
  return text;
}

const WideString& InvariantPlusText() {
  static const WideString text(u"+");
  return text;
}

const NumberFormattingRules* GetInvariantNumberFormattingRules() {
  static const NumberFormattingRules rules = [] {
    NumberFormattingRules r;
    r.notANumberText = u"NaN";
    r.negativePrefix = InvariantMinusText();
    r.plusSignText = InvariantPlusText();
    r.minusSignText = InvariantMinusText();
    return r;
  }();
  return &rules;
}

uint64 PowerOfTen(int32 n) {
  KEEL_CHECKF(n >= 0, "negative power of ten %d", n);
  return kPowersOfTen[n < 18 ? n : 18];
}

NumberSignAffixes::NumberSignAffixes(const NumberFormattingRules& rules, uint8 flags) {
  auto viewOf = [](const WideString& affix) { return affix.IsEmpty() ? nullptr : &affix; };
  negativePrefix_ = viewOf(rules.negativePrefix);
  negativeSuffix_ = viewOf(rules.negativeSuffix);
  positivePrefix_ = viewOf(rules.positivePrefix);
  positiveSuffix_ = viewOf(rules.positiveSuffix);

  if ((flags & 1) != 0 && !rules.minusSignText.IsEmpty()) {
    // Plus forms of the negative affixes: only affixes that hold the minus text have one.
    if (rules.negativePrefix.Contains(rules.minusSignText, CaseMode::Sensitive)) {
      derivedPositivePrefix_ =
          ReplacedCopy(rules.negativePrefix, rules.minusSignText, rules.plusSignText);
      positivePrefix_ = &derivedPositivePrefix_;
    }
    if (rules.negativeSuffix.Contains(rules.minusSignText, CaseMode::Sensitive)) {
      derivedPositiveSuffix_ =
          ReplacedCopy(rules.negativeSuffix, rules.minusSignText, rules.plusSignText);
      positiveSuffix_ = &derivedPositiveSuffix_;
    }
  }
  if ((flags & 2) != 0) {
    derivedNegativePrefix_ =
        ReplacedCopy(GetNegativePrefix(), rules.minusSignText, InvariantMinusText());
    derivedNegativeSuffix_ =
        ReplacedCopy(GetNegativeSuffix(), rules.minusSignText, InvariantMinusText());
    derivedPositivePrefix_ =
        ReplacedCopy(GetPositivePrefix(), rules.plusSignText, InvariantPlusText());
    derivedPositiveSuffix_ =
        ReplacedCopy(GetPositiveSuffix(), rules.plusSignText, InvariantPlusText());
    if (!rules.negativePrefix.IsEmpty()) negativePrefix_ = &derivedNegativePrefix_;
    if (!rules.negativeSuffix.IsEmpty()) negativeSuffix_ = &derivedNegativeSuffix_;
    if (!rules.positivePrefix.IsEmpty() || positivePrefix_ != nullptr) {
      positivePrefix_ = &derivedPositivePrefix_;
    }
    if (!rules.positiveSuffix.IsEmpty() || positiveSuffix_ != nullptr) {
      positiveSuffix_ = &derivedPositiveSuffix_;
    }
  }
}

const WideString& NumberSignAffixes::GetNegativePrefix() const {
  return negativePrefix_ != nullptr ? *negativePrefix_ : EmptyAffix();
}
const WideString& NumberSignAffixes::GetNegativeSuffix() const {
  return negativeSuffix_ != nullptr ? *negativeSuffix_ : EmptyAffix();
}
const WideString& NumberSignAffixes::GetPositivePrefix() const {
  return positivePrefix_ != nullptr ? *positivePrefix_ : EmptyAffix();
}
const WideString& NumberSignAffixes::GetPositiveSuffix() const {
  return positiveSuffix_ != nullptr ? *positiveSuffix_ : EmptyAffix();
}

namespace internal {

int32 BuildGroupedDigits(uint64 value, bool grouping, uint8 primary, uint8 secondary,
                         char16 separator, const char16* digits, int32 minDigits, int32 maxDigits,
                         char16* out, int32 capacity) {
  KEEL_CHECKF(capacity >= kGroupedDigitsCapacity, "digit buffer of %d units is too small",
              capacity);
  uint8 values[kMaxIntegralDigits];
  int32 count = 0;
  while (value != 0) {
    values[count++] = static_cast<uint8>(value % 10);
    value /= 10;
  }
  return GroupDigitValues(values, count, grouping, primary, secondary, separator, digits,
                          minDigits, maxDigits, out, capacity);
}

void SplitAndRoundDouble(bool negative, double value, int32 maxFractional, uint32 mode,
                         double* integralMagnitude, uint64* fractionMagnitude) {
  const int32 n = std::clamp(maxFractional, 0, kMaxFractionalDigits);
  // Decided on the double's exact value, digit by digit as printf writes it: scaling by a
  // power of ten in double arithmetic loses the digits from the sixteenth significant one on.
  ExactSplit split = SplitExactly(std::fabs(value), n);
  if (split.restNonZero && RestRoundsUp(negative, split.restAgainstHalf, split.oddLast, mode)) {
    // Only a value below 2^53 has a rest, so the whole part stays exact when it grows.
    ++split.fraction;
    if (n == 0 || split.fraction == PowerOfTen(n)) {
      split.fraction = 0;
      split.integral += 1.0;
    }
  }
  *integralMagnitude = split.integral;
  *fractionMagnitude = split.fraction;
}

void AppendNumberParts(bool negative, bool alwaysSign, const NumberFormattingRules& rules,
                       const char16* integral, int32 integralLength, const char16* fractional,
                       int32 fractionalLength, WideString& out) {
  // Without the plus forms the affixes are the rules' own: no derived set is needed.
  std::optional<NumberSignAffixes> derived;
  const WideString* prefix = negative ? &rules.negativePrefix : &rules.positivePrefix;
  const WideString* suffix = negative ? &rules.negativeSuffix : &rules.positiveSuffix;
  if (alwaysSign && !negative) {
    derived.emplace(rules, 1);
    prefix = &derived->GetPositivePrefix();
    suffix = &derived->GetPositiveSuffix();
  }
  const bool withSeparator = fractionalLength > 0 && rules.decimalSeparator != 0;
  const int32 total = prefix->Len() + integralLength + (withSeparator ? 1 : 0) + fractionalLength +
                      suffix->Len();
  out.CharArray().ReserveAtLeast(out.Len() + total + 1);
  out.AppendUnits(prefix->Chars(), prefix->Len());
  out.AppendUnits(integral, integralLength);
  if (fractionalLength > 0) {
    if (withSeparator) out.AppendChar(rules.decimalSeparator);
    out.AppendUnits(fractional, fractionalLength);
  }
  out.AppendUnits(suffix->Chars(), suffix->Len());
}

}  // namespace internal

void FormatIntegerWithRules(bool negative, uint64 magnitude, const NumberFormattingRules& rules,
                            const NumberFormatSettings& settings, WideString& out) {
  // An integer has no fractional digits but the zeros of the minimum.
  FormatScaledIntegerWithRules(negative, magnitude, 0, rules, settings, out);
}

namespace {

// Drops trailing zero digits while more than minimum remain, then pads zeros up to minimum
// (the buffer holds kMaxFractionalDigits); the new length.
int32 TrimFractionToMinimum(char16* fractional, int32 length, int32 minimum, char16 zero) {
  while (length > minimum && fractional[length - 1] == zero) --length;
  while (length < minimum) fractional[length++] = zero;
  return length;
}

}  // namespace

void FormatScaledIntegerWithRules(bool negative, uint64 magnitude, int32 scale,
                                  const NumberFormattingRules& rules,
                                  const NumberFormatSettings& settings, WideString& out) {
  KEEL_CHECKF(scale >= 0 && scale <= kMaxFractionalDigits, "scale %d outside 0 to 18", scale);
  const EffectiveLimits limits = LimitsOf(settings);
  const int32 width = std::min(limits.maxFractional, kMaxFractionalDigits);
  const int32 minimum = std::min(limits.minFractional, kMaxFractionalDigits);
  uint64 integralPart = magnitude / kPowersOfTen[scale];
  uint64 fraction = magnitude % kPowersOfTen[scale];
  int32 fractionDigits = scale;
  if (fractionDigits > width) {
    // Rounded in whole numbers, so that no digit is lost to a double.
    const uint64 dropped = kPowersOfTen[fractionDigits - width];
    const uint64 kept = fraction / dropped;
    // The last digit kept is the integral part's when no fractional digit is.
    const bool oddLast = ((width > 0 ? kept : integralPart) & 1) != 0;
    fraction = RoundsUp(negative, fraction % dropped, dropped, oddLast, settings.roundingMode)
                   ? kept + 1
                   : kept;
    fractionDigits = width;
    if (fraction == kPowersOfTen[width]) {
      fraction = 0;
      ++integralPart;
    }
  }
  const bool grouping = settings.useGrouping != 0 && rules.primaryGroupingSize != 0;
  char16 integral[internal::kGroupedDigitsCapacity];
  const int32 integralLength = internal::BuildGroupedDigits(
      integralPart, grouping, rules.primaryGroupingSize, rules.secondaryGroupingSize,
      rules.groupingSeparator, rules.digits, limits.minIntegral, limits.maxIntegral, integral,
      internal::kGroupedDigitsCapacity);
  char16 fractional[kMaxFractionalDigits];
  int32 fractionalLength = fractionDigits;
  for (int32 i = fractionDigits - 1; i >= 0; --i) {
    fractional[i] = rules.digits[fraction % 10];
    fraction /= 10;
  }
  fractionalLength = TrimFractionToMinimum(fractional, fractionalLength, minimum, rules.digits[0]);
  internal::AppendNumberParts(negative, settings.alwaysSign != 0, rules, integral, integralLength,
                              fractional, fractionalLength, out);
}

void FormatDoubleWithRules(double value, const NumberFormattingRules& rules,
                           const NumberFormatSettings& settings, WideString& out) {
  const EffectiveLimits limits = LimitsOf(settings);
  if (std::isnan(value)) {
    out.AppendUnits(rules.notANumberText.Chars(), rules.notANumberText.Len());
    return;
  }
  const bool negative = std::signbit(value);
  if (std::isinf(value)) {
    AppendInfinity(negative, settings.alwaysSign != 0, rules, out);
    return;
  }
  double integralMagnitude = 0.0;
  uint64 fractionMagnitude = 0;
  internal::SplitAndRoundDouble(negative, value, limits.maxFractional, settings.roundingMode,
                                &integralMagnitude, &fractionMagnitude);
  const bool grouping = settings.useGrouping != 0 && rules.primaryGroupingSize != 0;

  // A double carries at most 309 integral digits; with a separator after each digit and the
  // terminator that is 619 units.
  char16 integral[640];
  int32 integralLength = 0;
  if (integralMagnitude < kTwoTo64) {
    integralLength = internal::BuildGroupedDigits(
        static_cast<uint64>(integralMagnitude), grouping, rules.primaryGroupingSize,
        rules.secondaryGroupingSize, rules.groupingSeparator, rules.digits, limits.minIntegral,
        limits.maxIntegral, integral, static_cast<int32>(sizeof(integral) / sizeof(char16)));
  } else {
    uint8 values[320];
    const int32 count = DigitValuesOfLargeDouble(integralMagnitude, values, 320);
    integralLength = GroupDigitValues(values, count, grouping, rules.primaryGroupingSize,
                                      rules.secondaryGroupingSize, rules.groupingSeparator,
                                      rules.digits, limits.minIntegral, limits.maxIntegral,
                                      integral, static_cast<int32>(sizeof(integral) / 2));
  }

  const int32 width = std::min(limits.maxFractional, kMaxFractionalDigits);
  const int32 minimum = std::min(limits.minFractional, kMaxFractionalDigits);
  char16 fractional[kMaxFractionalDigits];
  int32 fractionalLength = 0;
  if (fractionMagnitude != 0) {
    uint64 fraction = fractionMagnitude;
    uint8 values[kMaxFractionalDigits];
    int32 produced = 0;
    while (fraction != 0 && produced < width) {
      values[produced++] = static_cast<uint8>(fraction % 10);
      fraction /= 10;
    }
    // Leading zeros of the scaled fraction, then its digits most significant first.
    for (int32 i = produced; i < width; ++i) fractional[fractionalLength++] = rules.digits[0];
    for (int32 i = produced - 1; i >= 0; --i) fractional[fractionalLength++] = rules.digits[values[i]];
  }
  fractionalLength = TrimFractionToMinimum(fractional, fractionalLength, minimum, rules.digits[0]);
  internal::AppendNumberParts(negative, settings.alwaysSign != 0, rules, integral, integralLength,
                              fractional, fractionalLength, out);
}

uint32 NumberFormatSettings::GetHash() const {
  uint32 hash = 0;
  for (uint32 field : {uint32(alwaysSign), uint32(useGrouping), roundingMode,
                       uint32(minimumIntegralDigits), uint32(maximumIntegralDigits),
                       uint32(minimumFractionalDigits), uint32(maximumFractionalDigits)}) {
    hash = MixHashPair(hash, field);
  }
  return hash;
}

const NumberFormatSettings& GetDefaultNumberFormatSettings() {
  static const NumberFormatSettings settings;
  return settings;
}

const NumberFormatSettings& GetDefaultNumberFormatSettingsNoGrouping() {
  static const NumberFormatSettings settings = [] {
    NumberFormatSettings s;
    s.useGrouping = 0;
    return s;
  }();
  return settings;
}

}  // namespace keel
