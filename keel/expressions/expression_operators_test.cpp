// The handlers on numbers with units: how two units merge and which cases are errors.
#include "keel/expressions/expression_operators.h"
#include "keel/expressions/expression_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace keel {
namespace {

namespace u = units;


// The non-const reference makes callers keep the result in a named variable. An error result is
// recorded as a failure with its own text.
NumberWithUnit ValueOf(OperatorResult& result) {
  EXPECT_TRUE(result.IsValue()) << (result.IsError() ? NarrowForTest(result.Error()) : "");
  return *GetIf<NumberWithUnitToken>(result.Value());
}

TEST(UnitOperatorsTest, AddingMergesTheUnits) {
  // In the fifth row the 2 counts as 2 cm and 3 m as 300 cm, giving 302 cm; in the sixth the 200
  // counts as 200 cm, which is 2 m, giving 5 m. The left unit, given or defaulted, names the
  // result.
  const struct {
    NumberWithUnit lhs;
    NumberWithUnit rhs;
    UnitCode defaultUnit;
    NumberWithUnit expected;
  } cases[] = {
      {{2, NoUnit}, {3, u::Metre}, NoUnit, {5, u::Metre}},
      {{3, u::Metre}, {2, NoUnit}, NoUnit, {5, u::Metre}},
      {{2, NoUnit}, {3, NoUnit}, NoUnit, {5, NoUnit}},
      {{2, NoUnit}, {3, NoUnit}, u::Metre, {5, NoUnit}},          // no unit on either side
      {{2, NoUnit}, {3, u::Metre}, u::Centimetre, {302, u::Centimetre}},
      {{3, u::Metre}, {200, NoUnit}, u::Centimetre, {5, u::Metre}},
      {{1, u::Kilometre}, {500, u::Metre}, NoUnit, {1.5, u::Kilometre}},
  };
  for (const auto& c : cases) {
    OperatorResult sum = AddNumbersWithUnits(c.lhs, c.rhs, c.defaultUnit);
    const NumberWithUnit value = ValueOf(sum);
    // Unit conversion may round, so the values are compared within a few units in the last place
    // instead of exactly.
    EXPECT_DOUBLE_EQ(value.value, c.expected.value);
    EXPECT_EQ(value.unit, c.expected.unit);
  }
  OperatorResult difference = SubtractNumbersWithUnits({1, u::Metre}, {50, u::Centimetre}, NoUnit);
  EXPECT_DOUBLE_EQ(ValueOf(difference).value, 0.5);
}

TEST(UnitOperatorsTest, MismatchErrorsNameTheRightUnitFirst) {
  OperatorResult add = AddNumbersWithUnits({1, u::Metre}, {1, u::Kilogram}, NoUnit);
  ASSERT_TRUE(add.IsError());
  EXPECT_EQ(NarrowForTest(add.Error()), "Cannot add a value in kg to a value in m.");
  OperatorResult subtract = SubtractNumbersWithUnits({1, u::Second}, {1, u::Metre}, NoUnit);
  ASSERT_TRUE(subtract.IsError());
  EXPECT_EQ(NarrowForTest(subtract.Error()), "Cannot subtract a value in m from a value in s.");
  // The right operand carried no unit and was read in a default of another kind.
  OperatorResult defaulted = AddNumbersWithUnits({3, u::Metre}, {2, NoUnit}, u::Kilogram);
  ASSERT_TRUE(defaulted.IsError());
  // The kind check saw kilograms, but the message takes the operand's own missing unit, hence the
  // two spaces after "in".
  EXPECT_EQ(NarrowForTest(defaulted.Error()), "Cannot add a value in  to a value in m.");
}

TEST(UnitOperatorsTest, MultiplyingAndDividingKeepOneUnit) {
  OperatorResult left = MultiplyNumbersWithUnits({2, u::Metre}, {3, NoUnit});
  OperatorResult right = MultiplyNumbersWithUnits({2, NoUnit}, {3, u::Metre});
  EXPECT_EQ(ValueOf(left), (NumberWithUnit{6, u::Metre}));
  EXPECT_EQ(ValueOf(right), (NumberWithUnit{6, u::Metre}));
  // Metre and centimetre are of one kind, and the product is still refused.
  EXPECT_TRUE(MultiplyNumbersWithUnits({2, u::Metre}, {3, u::Centimetre}).IsError());
  OperatorResult quotient = DivideNumbersWithUnits({6, u::Metre}, {4, NoUnit});
  EXPECT_EQ(ValueOf(quotient), (NumberWithUnit{1.5, u::Metre}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first three divisors count as zero; the last is refused for its unit although its value is
  // 2.
  for (const NumberWithUnit divisor : {NumberWithUnit{0, NoUnit}, NumberWithUnit{-0.0, NoUnit},
                                       NumberWithUnit{nan, NoUnit}, NumberWithUnit{2, u::Metre}}) {
    EXPECT_TRUE(DivideNumbersWithUnits({6, u::Metre}, divisor).IsError());
  }
  OperatorResult negated = NegateNumberWithUnit({0, u::Second});
  // The sign bit is read because -0.0 == 0.0 holds: negating 0 gives -0.0, where 0 - 0 would give
  // 0.0.
  EXPECT_TRUE(std::signbit(ValueOf(negated).value));
  EXPECT_EQ(ValueOf(negated).unit, u::Second);
}

TEST(NumberOperatorsTest, DivisionAndModuloByZeroAreErrorsAndOverflowIsAValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double divisor : {0.0, -0.0, nan, 1e-50}) {  // 1e-50 is zero as a float
    // Division keeps the divisor a double, so only 7 / 1e-50 succeeds, with about 7e50; modulo
    // narrows it to 0.0f first.
    EXPECT_EQ(DivideNumbers(7, divisor).IsError(), divisor != 1e-50);
    EXPECT_TRUE(ModuloNumbers(7, divisor).IsError());
  }
  OperatorResult huge = MultiplyNumbers(1e308, 10);
  ASSERT_TRUE(huge.IsValue());
  EXPECT_TRUE(std::isinf(*GetIf<NumberToken>(huge.Value())));
  OperatorResult root = SquareRootNumber(-1);
  ASSERT_TRUE(root.IsValue());
  EXPECT_TRUE(std::isnan(*GetIf<NumberToken>(root.Value())));
  // A divisor that is tiny but not zero as a float gives the exact remainder by it.
  OperatorResult tinyDivisor = ModuloNumbers(7, 1e-12);
  ASSERT_TRUE(tinyDivisor.IsValue());
  // The handler narrows 1e-12 to a float, so the expected remainder is by that float widened back,
  // not by the double 1e-12.
  EXPECT_EQ(*GetIf<NumberToken>(tinyDivisor.Value()), std::fmod(7.0, double{1e-12f}));
  EXPECT_LT(*GetIf<NumberToken>(tinyDivisor.Value()), double{1e-12f});
  // Large operands too: the remainder of the single-precision operands, not of a rounded
  // quotient (100000000 and 849977296656 are floats, 416.5 too; 0.3 is not).
  const struct {
    // 100000000 is 7 * 14285714 + 2. The remainder takes the sign of the left operand, hence -2 in
    // the third row, and the last row divides by 0.3 rounded to a float.
    double lhs, rhs, remainder;
  } exact[] = {{100000000, 7, 2}, {849977296656, 416.5, 9.5}, {-100000000, 7, -2},
               {1000001, 0.3, std::fmod(1000001.0, double{0.3f})}};
  for (const auto& e : exact) {
    OperatorResult r = ModuloNumbers(e.lhs, e.rhs);
    ASSERT_TRUE(r.IsValue());
    // Exact equality is meant: a floating-point remainder has no rounding error of its own.
    EXPECT_EQ(*GetIf<NumberToken>(r.Value()), e.remainder) << e.lhs << " % " << e.rhs;
  }
}

}  // namespace
}  // namespace keel
