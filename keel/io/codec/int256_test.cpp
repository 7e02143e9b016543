/*
 * Checks the 256-bit integer against hand-picked results: signed division, a dividend wider than
 * 64 bits, signed ordering, shifts at their limits and a zero divisor. Division overwrites its
 * dividend with the quotient, so each test that divides compares that same variable afterwards.
 */
#include "keel/io/codec/int256.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

// The rows cover each sign combination, equal magnitudes, a zero dividend and a dividend smaller
// than the divisor. Only in that last case, -5 / 7, is the expected remainder negative.
TEST(Int256Test, DivisionTruncatesTowardZero) {
  struct Case {
    int64 dividend, divisor, quotient, remainder;
  } cases[] = {
      {3806401, 3233, 1177, 1160}, {4294967296LL, 897, 4788146, 334}, {-5, 7, 0, -5},
      {13, -5, -2, 3},             {0, 9, 0, 0},                      {77, 77, 1, 0},
      {77, -77, -1, 0},            {-12, -4, 3, 0},                   {1LL << 62, 3, (1LL << 62) / 3, 1},
  };
  for (const Case& c : cases) {
    Int256 n = Int256::FromInt64(c.dividend);
    Int256 rest;
    Int256::DivideWithRemainder(n, Int256::FromInt64(c.divisor), rest);
    EXPECT_EQ(n, Int256::FromInt64(c.quotient)) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(rest, Int256::FromInt64(c.remainder)) << c.dividend << " / " << c.divisor;
  }
}

TEST(Int256Test, WideDivisionRecoversTheFactors) {
  // (2^200 + 12345) * 1000003 divided by 1000003.
  Int256 factor = Int256::One();
  Int256::ShiftLeft(factor, 200);
  // Bit 200 lies in word 6, so writing word 0 adds 12345 without disturbing it.
  factor.words[0] = 12345;
  Int256 product;
  // product = factor * 1000003 by shifts and adds of the set bits of 1000003.
  for (int bit = 0; bit < 20; ++bit) {
    if ((1000003 >> bit) & 1) {
      Int256 part = factor;
      Int256::ShiftLeft(part, bit);
      uint64 carry = 0;
      for (int w = 0; w < 8; ++w) {
        const uint64 sum = uint64(product.words[w]) + part.words[w] + carry;
        product.words[w] = static_cast<uint32>(sum);
        carry = sum >> 32;
      }
    }
  }
  Int256 rest;
  Int256::DivideWithRemainder(product, Int256::FromInt64(1000003), rest);
  EXPECT_EQ(product, factor);
  EXPECT_TRUE(rest.IsZero());
}

TEST(Int256Test, ComparisonIsSigned) {
  EXPECT_TRUE(Int256::IsGreater(Int256::FromInt64(1), Int256::FromInt64(-1)));
  // Both values are negative here, so the order comes from the word comparison, not from the sign
  // test.
  EXPECT_FALSE(Int256::IsGreater(Int256::FromInt64(-2), Int256::FromInt64(-1)));
  EXPECT_FALSE(Int256::IsGreater(Int256::FromInt64(5), Int256::FromInt64(5)));
  EXPECT_TRUE(Int256::IsGreaterOrEqual(Int256::FromInt64(5), Int256::FromInt64(5)));
  Int256 v = Int256::FromInt64(42);
  Int256::Negate(v);
  EXPECT_EQ(v, Int256::FromInt64(-42));
}

TEST(Int256Test, ShiftsAreLogical) {
  Int256 negative = Int256::FromInt64(-1);
  Int256::ShiftRight(negative, 4);
  // An arithmetic shift would have kept this word at 0xFFFFFFFF.
  EXPECT_EQ(negative.words[7], 0x0FFFFFFFu);
  EXPECT_EQ(negative.words[0], 0xFFFFFFFFu);
  for (bool left : {true, false}) {
    Int256 v = Int256::FromInt64(-77);
    const Int256 before = v;
    // The two ends of the permitted range: 0 must leave the value alone and 256 must clear it,
    // even for a negative one.
    left ? Int256::ShiftLeft(v, 0) : Int256::ShiftRight(v, 0);
    EXPECT_EQ(v, before);
    left ? Int256::ShiftLeft(v, 256) : Int256::ShiftRight(v, 256);
    EXPECT_TRUE(v.IsZero());
  }
  // Bits 31 and 32 are set, on either side of a word boundary. Moved up by 33 they become bits 64
  // and 65, which is 3 in word 2.
  Int256 crossing = Int256::FromInt64(0x180000000LL);
  Int256::ShiftLeft(crossing, 33);
  EXPECT_EQ(crossing.words[1], 0u);
  EXPECT_EQ(crossing.words[2], 3u);
}

TEST(Int256Test, ADivisorOfZeroEnds) {
  Int256 n = Int256::FromInt64(99);
  Int256 rest;
  Int256::DivideWithRemainder(n, Int256(), rest);
  EXPECT_TRUE(n.IsZero());
  EXPECT_EQ(rest, Int256::FromInt64(99));
  // Can be called again after the run at load, since it works on local values and a constant
  // table.
  Int256StartupSelfCheck();
}

}  // namespace
}  // namespace keel
