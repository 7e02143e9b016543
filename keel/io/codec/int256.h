// Int256: a signed 256-bit two's-complement integer of eight 32-bit words (least significant
// first) with comparison, negation, logical shifts and division with remainder.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct Int256 {
  uint32 words[8] = {};

  static Int256 FromInt64(int64 value);
  static Int256 One() { return FromInt64(1); }
  // The low 64 bits.
  uint64 Low64() const { return uint64(words[0]) | (uint64(words[1]) << 32); }
  bool IsNegative() const { return (words[7] & 0x80000000u) != 0; }
  bool IsZero() const;

  static bool IsGreater(const Int256& a, const Int256& b);
  static bool IsGreaterOrEqual(const Int256& a, const Int256& b);
  static void Negate(Int256& value);
  // Logical shifts by 0 to 256 bits (checked); vacated bits are 0, also for negative values.
  static void ShiftLeft(Int256& value, int32 bits);
  static void ShiftRight(Int256& value, int32 bits);
  // dividendThenQuotient := the quotient truncated toward zero; remainder := what is left of
  // the magnitude (for a dividend smaller in magnitude than the divisor, the dividend itself).
  // A zero divisor gives quotient 0 and the dividend as remainder.
  static void DivideWithRemainder(Int256& dividendThenQuotient, const Int256& divisor,
                                  Int256& remainder);

  friend bool operator==(const Int256& a, const Int256& b) {
    for (int i = 0; i < 8; ++i) {
      if (a.words[i] != b.words[i]) return false;
    }
    return true;
  }
};

// The start-up checks of the 256-bit arithmetic and of the float classification beside it;
// a mismatch is a checked error. Runs once when the library loads.
void Int256StartupSelfCheck();

}  // namespace keel
