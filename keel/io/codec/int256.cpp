/*
 * Computes on 256-bit integers held as eight 32-bit words, least significant first, carrying
 * between words through 64-bit sums. Division takes the signs off, runs binary long division on
 * the magnitudes with the shifts and comparisons defined here, then puts the quotient's sign back.
 * A global object runs known answers through the shifts, the division and a pair of float bit
 * tests while the program's globals are being constructed.
 */
#include "keel/io/codec/int256.h"

#include <cmath>
#include <cstring>

#include "keel/base/check.h"

namespace keel {

namespace {

// The carry out of the top word is dropped, so sums wrap modulo 2^256, which Negate and Subtract
// rely on for two's complement.
void Add(Int256& a, const Int256& b) {
  uint64 carry = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64 sum = uint64(a.words[i]) + b.words[i] + carry;
    a.words[i] = static_cast<uint32>(sum);
    carry = sum >> 32;
  }
}

// b is taken by value because it is negated in place.
void Subtract(Int256& a, Int256 b) {
  Int256::Negate(b);
  Add(a, b);
}

// Treats the words as unsigned and gives -1 for zero; 5 gives 2. The zero test also guards
// __builtin_clz, which is undefined for 0.
int32 HighestBit(const Int256& v) {
  for (int i = 7; i >= 0; --i) {
    if (v.words[i] != 0) return 32 * i + 31 - __builtin_clz(v.words[i]);
  }
  return -1;
}

Int256 Magnitude(const Int256& v) {
  Int256 m = v;
  if (m.IsNegative()) Int256::Negate(m);
  return m;
}

}  // namespace

Int256 Int256::FromInt64(int64 value) {
  Int256 v;
  const uint64 bits = static_cast<uint64>(value);
  v.words[0] = static_cast<uint32>(bits);
  v.words[1] = static_cast<uint32>(bits >> 32);
  // Copies the sign through the upper six words, so that -1 becomes all ones.
  const uint32 fill = value < 0 ? 0xFFFFFFFFu : 0;
  for (int i = 2; i < 8; ++i) v.words[i] = fill;
  return v;
}

bool Int256::IsZero() const {
  for (uint32 w : words) {
    if (w != 0) return false;
  }
  return true;
}

bool Int256::IsGreater(const Int256& a, const Int256& b) {
  // With differing signs the non-negative side is greater. With equal signs, two's complement
  // orders like unsigned numbers, so the first differing word from the top decides.
  if (a.IsNegative() != b.IsNegative()) return b.IsNegative();
  for (int i = 7; i >= 0; --i) {
    if (a.words[i] != b.words[i]) return a.words[i] > b.words[i];
  }
  return false;
}

bool Int256::IsGreaterOrEqual(const Int256& a, const Int256& b) { return !IsGreater(b, a); }

// Inverts and adds one; zero stays zero because the carry runs off the top.
void Int256::Negate(Int256& value) {
  for (uint32& w : value.words) w = ~w;
  Add(value, One());
}

void Int256::ShiftLeft(Int256& value, int32 bits) {
  KEEL_CHECKF(bits >= 0 && bits <= 256, "shift by %d bits", bits);
  const int32 w = bits / 32, r = bits % 32;
  Int256 out;
  for (int i = 7; i >= w; --i) {
    uint32 word = value.words[i - w] << r;
    // Brings in the bits that cross from the next lower word. With r at 0 the shift would be by
    // 32, which is undefined for a 32-bit word. A shift by 256 makes w 8, so the loop never runs
    // and the result is zero.
    if (r != 0 && i - w - 1 >= 0) word |= value.words[i - w - 1] >> (32 - r);
    out.words[i] = word;
  }
  value = out;
}

void Int256::ShiftRight(Int256& value, int32 bits) {
  KEEL_CHECKF(bits >= 0 && bits <= 256, "shift by %d bits", bits);
  const int32 w = bits / 32, r = bits % 32;
  Int256 out;
  for (int i = 0; i + w < 8; ++i) {
    uint32 word = value.words[i + w] >> r;
    if (r != 0 && i + w + 1 < 8) word |= value.words[i + w + 1] << (32 - r);
    out.words[i] = word;
  }
  value = out;
}

void Int256::DivideWithRemainder(Int256& n, const Int256& divisor, Int256& remainder) {
  // Without this the shifting loop below would never find the divisor above the dividend.
  if (divisor.IsZero()) {
    remainder = n;
    n = Int256();
    return;
  }
  // Must be taken before n is overwritten with the quotient.
  const bool negativeQuotient = n.IsNegative() != divisor.IsNegative();
  Int256 rest = Magnitude(n);
  Int256 d = Magnitude(divisor);
  if (IsGreater(d, rest)) {
    remainder = n;
    n = Int256();
    return;
  }
  if (d == rest) {
    remainder = Int256();
    n = One();
    if (negativeQuotient) Negate(n);
    return;
  }
  // Lines up the top bits, then settles on the largest shift k at which d still fits into rest.
  // For 13 / 5, k starts at 1 (d = 10), the loop tries 20, and the step back returns to 10.
  int32 k = HighestBit(rest) - HighestBit(d);
  if (k > 0) ShiftLeft(d, k);
  else k = 0;
  // The magnitudes are below 2^255 here, so one more place never pushes a bit out of the top.
  while (IsGreaterOrEqual(rest, d) && HighestBit(d) < 254) {
    ShiftLeft(d, 1);
    ++k;
  }
  if (IsGreater(d, rest)) {
    ShiftRight(d, 1);
    --k;
  }
  Int256 mask = One();
  ShiftLeft(mask, k);
  Int256 quotient;
  // One quotient bit per place, k + 1 in all. For 13 / 5: 13 >= 10 leaves 3 and sets bit 1, then 3
  // < 5 sets nothing, giving quotient 2 and remainder 3.
  for (int32 step = 0; step <= k; ++step) {
    if (IsGreaterOrEqual(rest, d)) {
      Subtract(rest, d);
      for (int i = 0; i < 8; ++i) quotient.words[i] |= mask.words[i];
    }
    ShiftRight(d, 1);
    ShiftRight(mask, 1);
  }
  if (negativeQuotient) Negate(quotient);
  n = quotient;
  // This remainder is a magnitude: -13 / 5 gives -2 and 3, whereas a dividend smaller than the
  // divisor comes back above with its sign.
  remainder = rest;
}

namespace {

bool IsNanBits(float value) {
  uint32 bits;
  std::memcpy(&bits, &value, 4);
  // Infinity is exactly 0x7F800000 once the sign is masked off; anything larger has fraction bits
  // and is a NaN.
  return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

bool IsNotFiniteBits(float value) {
  uint32 bits;
  std::memcpy(&bits, &value, 4);
  return (bits & 0x7F800000u) == 0x7F800000u;
}

void CheckDivision(int64 dividend, int64 divisor, uint64 quotient, uint64 remainder) {
  Int256 n = Int256::FromInt64(dividend);
  Int256 rest;
  Int256::DivideWithRemainder(n, Int256::FromInt64(divisor), rest);
  KEEL_CHECK(n.Low64() == quotient);
  KEEL_CHECK(rest.Low64() == remainder);
}

}  // namespace

void Int256StartupSelfCheck() {
  // Operands are volatile so the compiler cannot fold the classifications away.
  struct FloatCase {
    float operand;
    float divisor;  // the quotient operand / divisor is classified as well
    bool sqrtIsNan;
    bool quotientFinite;
  };
  // -1 / 0 gives an infinity, and 1e30 / 1e-30 overflows the float range to one.
  static const FloatCase kFloatCases[] = {
      {4.0f, 2.0f, false, true},
      {-1.0f, 0.0f, true, false},
      {0.0f, 1.0f, false, true},
      {1e30f, 1e-30f, false, false},
  };
  for (const FloatCase& c : kFloatCases) {
    volatile float operand = c.operand;
    volatile float divisor = c.divisor;
    const float root = std::sqrt(static_cast<float>(operand));
    const float quotient = operand / divisor;
    KEEL_CHECK(std::isnan(root) == c.sqrtIsNan);
    KEEL_CHECK(IsNanBits(root) == c.sqrtIsNan);
    KEEL_CHECK(std::isfinite(quotient) == c.quotientFinite);
    KEEL_CHECK(IsNotFiniteBits(quotient) == !c.quotientFinite);
    KEEL_CHECK(!IsNanBits(c.operand) && !IsNotFiniteBits(c.operand));
  }

  Int256 start;
  start.words[0] = 0xCACACAC2u;
  start.words[1] = 1;
  Int256 moved = start;
  // 88 is two words and 24 bits, so both parts of the shift are exercised; the 33-bit value stays
  // far below the top and must come back whole.
  Int256::ShiftLeft(moved, 88);
  Int256::ShiftRight(moved, 88);
  KEEL_CHECK(moved == start);

  CheckDivision(3806401, 3233, 1177, 1160);
  CheckDivision(4294967296LL, 897, 4788146, 334);

  Int256 one = Int256::One();
  Int256::ShiftLeft(one, 32);
  KEEL_CHECK(one.Low64() == 4294967296ULL);
  Int256::ShiftRight(one, 32);
  KEEL_CHECK(one.Low64() == 1);
}

namespace {

// Constructing this global is what starts the checks. Its order against globals of other source
// files is unspecified, so the checks should not depend on those.
struct StartupCheck {
  StartupCheck() { Int256StartupSelfCheck(); }
} g_startupCheck;

}  // namespace

}  // namespace keel
