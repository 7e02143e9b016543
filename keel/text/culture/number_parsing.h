// Reading numbers written by a culture's number formatting rules: sign affixes (the culture's,
// their plus forms and the invariant sign characters), digits, group and decimal separators.
#pragma once

#include "keel/base/types.h"
#include "keel/text/culture/number_formatting_rules.h"

namespace keel {

class SerialStream;

struct NumberParseSettings {
  uint8 useGrouping = 1;      // group separators may appear among the integral digits
  uint8 insideRangeOnly = 0;  // a value outside the range, or an overflow, fails the parse
  uint8 clampToRange = 0;     // an accepted value is clamped to the range

  // Setters that chain (also met as SetOption0, SetOption1 and SetOption2).
  NumberParseSettings& SetUseGrouping(bool on) { return useGrouping = on, *this; }
  NumberParseSettings& SetInsideRangeOnly(bool on) { return insideRangeOnly = on, *this; }
  NumberParseSettings& SetClampToRange(bool on) { return clampToRange = on, *this; }

  // The three flags folded in order (for in-memory maps only).
  uint32 GetHash() const;
  // Each flag as a 32-bit 0 or 1; the last two from text serialization version 39.
  static SerialStream& Serialize(SerialStream& stream, NumberParseSettings& settings);
  friend bool operator==(const NumberParseSettings& a, const NumberParseSettings& b) {
    return a.useGrouping == b.useGrouping && a.insideRangeOnly == b.insideRangeOnly &&
           a.clampToRange == b.clampToRange;
  }
};

// The shared settings of the expression number parsers.
const NumberParseSettings* GetDefaultNumberParseSettings();

struct DoubleRange {
  double min;
  double max;
};

struct IntegerRange {
  int64 min;
  uint64 max;
  uint8 isSigned;
};

// Both read one number at the start of length units of text; there is no exponent, no
// not-a-number or infinity text and no white-space skipping. *consumed (may be null) is written
// only when at least one digit was read, successful or not. Every integral digit counts
// (leading zeros add nothing): a number never reads as a cut one.

// The value is the one double nearest to the digits read; the fraction counts up to 18
// digits. A value past the largest double fails, unless clampToRange clamps it. *value is
// written even when the result is false.
bool ParseCultureNumber(const char16* text, int32 length, const NumberFormattingRules& rules,
                        const NumberParseSettings& settings, const DoubleRange& range,
                        double* value, int32* consumed);

// No fraction is read: a decimal separator is consumed and ends the number ("12.5" gives 12
// with 3 units consumed). The signed value is compared with [min, max] (an unsigned range
// takes no minus sign); a magnitude past 64 bits fails, or takes the limit of its sign when
// clamped.
bool ParseCultureInteger(const char16* text, int32 length, const NumberFormattingRules& rules,
                         const NumberParseSettings& settings, const IntegerRange& range,
                         bool* negative, uint64* magnitude, int32* consumed);

// The ten invariant digit characters, accepted beside a culture's own digits.
extern const char16 InvariantDigits[10];

}  // namespace keel
