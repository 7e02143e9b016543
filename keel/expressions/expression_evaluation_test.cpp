// Evaluating texts end to end with the plain-number and the unit evaluators.
#include "keel/expressions/expression_evaluation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "keel/expressions/expression_number_rules.h"
#include "keel/expressions/expression_tokens.h"
#include "keel/expressions/expression_testing.h"

namespace keel {
namespace {


struct NumberCase {
  const char16* text;
  double expected;
};

TEST(EvaluateNumberExpressionTest, ComputesWithPrecedenceAndAssociativity) {
  // The values tell the groupings apart: 2 ^ 3 ^ 2 is 2 ^ 9 = 512 but would be 64 from the left,
  // and 100 / 10 / 5 is 2 but would be 50 from the right. "sqrt 16 + 1" is 4 + 1, not the root of
  // 17. The remainder takes the sign of the dividend: -7 is -2 * 2.5 - 2. Roots and powers are
  // computed in single precision, so their expected values pass through float too.
  const NumberCase cases[] = {
      {u"1", 1.0},
      {u"2 + 3 * 4", 14.0},
      {u"(2 + 3) * 4", 20.0},
      {u"2 ^ 3 ^ 2", 512.0},        // powers group to the right
      {u"10 - 4 - 3", 3.0},         // subtractions to the left
      {u"100 / 10 / 5", 2.0},
      {u"2 * 3 ^ 2", 18.0},         // power binds tighter than multiplication
      {u"-2 ^ 2", 4.0},             // a prefix operator binds tighter than every binary one
      {u"2 * -3", -6.0},
      {u"- - 4", 4.0},
      {u"+7", 7.0},
      {u"sqrt 16 + 1", 5.0},
      {u"sqrt(2)", static_cast<double>(std::sqrt(2.0f))},
      {u"2 ^ 0.5", static_cast<double>(std::pow(2.0f, 0.5f))},
      {u"7 % 2.5", 2.0},
      {u"-7 % 2.5", -2.0},
      // A divisor past the largest float is infinite in the single-precision remainder.
      {u"5 % 2^200", 5.0},
      {u"-5 % 1234567890123456789012345678901234567890", -5.0},
      {u"1,000.5 + 0.5", 1001.0},
      {u".5 * 4", 2.0},
      {u"((((1))))", 1.0},
      {u"  3\t*\u00a02  ", 6.0},
  };
  const NumericExpressionEvaluator evaluator;
  for (const NumberCase& c : cases) {
    const NumberOrError result = EvaluateNumberExpression(evaluator, c.text, 0.0);
    ASSERT_TRUE(result.IsValue()) << NarrowForTest((c.text)) << ": " << NarrowForTest(result.Error());
    EXPECT_EQ(result.Value(), c.expected) << NarrowForTest((c.text));
  }
}

// Texts of a few tokens and of many more than fit the stages' own storage read alike: 1 - 2 +
// 3 - ... with n numbers, and n nested brackets around a number, leading operator first.
TEST(EvaluateNumberExpressionTest, ShortAndLongTextsReadAlike) {
  const NumericExpressionEvaluator plain;
  const UnitExpressionEvaluator withUnits(NoUnit);
  // Each n builds one text of each form; n = 3 gives "+=1 - 2 + 3" and "*=(((2)))".
  for (int32 n = 1; n <= 40; ++n) {
    std::u16string sum = u"+=";
    std::u16string nested = u"*=";
    double expected = 0;
    for (int32 i = 1; i <= n; ++i) {
      if (i > 1) sum += i % 2 == 0 ? u" - " : u" + ";
      for (char c : std::to_string(i)) sum += static_cast<char16_t>(c);
      // Follows the signs written above, odd numbers added and even ones subtracted: n = 3 gives 1
      // - 2 + 3 = 2, so the sum applied to 100 is 102. Whole numbers this small are exact, so the
      // comparison can be too.
      expected += i % 2 == 0 && i > 1 ? -i : i;
      nested += u"(";
    }
    nested += u"2";
    nested.append(static_cast<size_t>(n), u')');
    const NumberOrError value = EvaluateNumberExpression(plain, sum.c_str(), 100.0);
    ASSERT_TRUE(value.IsValue()) << n;
    EXPECT_EQ(value.Value(), 100.0 + expected) << n;
    const NumberOrError product = EvaluateNumberExpression(plain, nested.c_str(), 3.0);
    ASSERT_TRUE(product.IsValue()) << n;
    EXPECT_EQ(product.Value(), 6.0) << n;
    // The same brackets with a unit: 3 m times a bare 2 is 6 m at every depth.
    const NumberWithUnitOrError withUnit = EvaluateNumberWithUnitExpression(withUnits, nested.c_str(), {3.0, units::Metre});
    ASSERT_TRUE(withUnit.IsValue()) << n;
    EXPECT_EQ(withUnit.Value().value, 6.0) << n;
    EXPECT_EQ(withUnit.Value().unit, units::Metre) << n;
    // The compiled list holds every operand and sign of the text behind the leading operator.
    const PostfixResult compiled = CompileExpressionText(sum.c_str() + 2, plain);
    ASSERT_TRUE(compiled.IsValue()) << n;
    // n operands and n - 1 operators: for n = 3 the list is 1 2 - 3 +, five entries.
    EXPECT_EQ(compiled.Value().Count(), 2 * n - 1) << n;
  }
}

TEST(EvaluateNumberExpressionTest, NegatingZeroGivesNegativeZero) {
  const NumericExpressionEvaluator evaluator;
  const NumberOrError result = EvaluateNumberExpression(evaluator, u"-0", 0.0);
  ASSERT_TRUE(result.IsValue());
  // Negative and positive zero compare equal, so only the sign bit shows that the operand was
  // negated and not subtracted from 0, which would give positive zero.
  EXPECT_TRUE(std::signbit(result.Value()));
}

TEST(EvaluateNumberExpressionTest, LeadingOperatorsApplyToTheCurrentValue) {
  // The rewritten operator keeps its normal precedence, so "+= 2 * 3" on 1 is 1 + 6 = 7. "-5" must
  // ignore the current value: a rewrite would make it 10 - 5 = 5.
  const struct {
    const char16* text;
    double current;
    double expected;
  } cases[] = {
      {u"*= 2", 3.0, 6.0},
      {u"/= 4", 2.0, 0.5},
      {u"-= 1", 1.0, 0.0},
      {u"+= 5", 10.0, 15.0},
      {u"+= 2 * 3", 1.0, 7.0},
      {u"-5", 10.0, -5.0},  // a plain minus is a prefix operator, not a rewrite
  };
  const NumericExpressionEvaluator evaluator;
  for (const auto& c : cases) {
    const NumberOrError result = EvaluateNumberExpression(evaluator, c.text, c.current);
    ASSERT_TRUE(result.IsValue()) << NarrowForTest((c.text)) << ": " << NarrowForTest(result.Error());
    EXPECT_EQ(result.Value(), c.expected) << NarrowForTest((c.text));
  }
}

TEST(EvaluateNumberExpressionTest, BadTextsGiveErrorTexts) {
  // Covers texts with nothing to evaluate, missing operands and operators, unpaired or empty
  // brackets, zero divisors and characters no reader takes. "1 += 2" fails because only a leading
  // current-value operator is rewritten. "1e5" and "1,00" are refused number spellings: there are
  // no exponents, and a comma must be followed by a full group of digits, as in "1,000.5".
  const char16* texts[] = {
      u"", u"   ", u"+", u"2 +", u"* 2", u"2 3", u"(2", u"2)", u"()", u"(2 +)", u"2 (3)",
      u"7 / 0", u"7 / -0", u"7 % 0", u"2 $ 3", u"abc", u"1 += 2", u"sqrt", u"2 sqrt 3",
      u"1e5", u"1,00", u"+= ",
  };
  const NumericExpressionEvaluator evaluator;
  for (const char16* text : texts) {
    const NumberOrError result = EvaluateNumberExpression(evaluator, text, 0.0);
    ASSERT_TRUE(result.IsError()) << NarrowForTest((text)) << " gave " << result.Value();
    EXPECT_FALSE(result.Error().IsEmpty()) << NarrowForTest((text));
  }
}

// An operand right after an operand is refused at its own position, whether it is the text's
// first number, a later one, or follows a bracket; operators between them still read.
TEST(EvaluateNumberExpressionTest, AMissingOperatorIsNamedAtItsOperand) {
  // Positions count characters from 1: in "1 + 2 3" the 3 is the seventh. In the first text that
  // evaluates, the second minus is a prefix on the 3, which gives 3 - (-3 * 4) = 15.
  const struct {
    const char16* text;
    const char* error;  // null: the text evaluates to value
    double value;
  } cases[] = {
      {u"2 3", "An operator is missing before position 3.", 0},
      {u"1 + 2 3", "An operator is missing before position 7.", 0},
      {u"1 + (2) 3", "An operator is missing before position 9.", 0},
      {u"(1 + 2) (3)", "An operator is missing before position 9.", 0},
      {u"1 + 2 * 3 - 4 5", "An operator is missing before position 15.", 0},
      {u"1 + 2 - - 3 * 4", nullptr, 15},
      {u"1 * (2 + 3) - 4 / 2", nullptr, 3},
  };
  const NumericExpressionEvaluator numeric;
  const UnitExpressionEvaluator units(NoUnit);
  for (const auto& c : cases) {
    SCOPED_TRACE(NarrowForTest(c.text));
    const NumberOrError plain = EvaluateNumberExpression(numeric, c.text, 0.0);
    // Both evaluators must word the error alike and name the same position, although their readers
    // and grammars differ.
    const NumberWithUnitOrError withUnits = EvaluateNumberWithUnitExpression(units, c.text, {0.0, NoUnit});
    if (c.error != nullptr) {
      ASSERT_TRUE(plain.IsError());
      EXPECT_EQ(NarrowForTest(plain.Error()), c.error);
      ASSERT_TRUE(withUnits.IsError());
      EXPECT_EQ(NarrowForTest(withUnits.Error()), c.error);
    } else {
      ASSERT_TRUE(plain.IsValue());
      EXPECT_EQ(plain.Value(), c.value);
    }
  }
}

TEST(EvaluateNumberExpressionTest, DeepNestingAndLongNumbersAreRefusedCleanly) {
  const NumericExpressionEvaluator evaluator;
  WideString nested;
  // The brackets pair up, so their depth alone is the reason for the error; the 40 levels of
  // ShortAndLongTextsReadAlike still evaluate.
  for (int32 i = 0; i < 100000; ++i) nested.AppendChar(u'(');
  nested.AppendChar(u'1');
  for (int32 i = 0; i < 100000; ++i) nested.AppendChar(u')');
  EXPECT_TRUE(EvaluateNumberExpression(evaluator, nested.Chars(), 0.0).IsError());

  WideString prefixes;
  // A run of prefix operators is not refused for its length as the brackets are: an even number of
  // minuses cancels out and leaves 1.
  for (int32 i = 0; i < 100000; ++i) prefixes.AppendChar(u'-');
  prefixes.AppendChar(u'1');
  const NumberOrError negated = EvaluateNumberExpression(evaluator, prefixes.Chars(), 0.0);
  ASSERT_TRUE(negated.IsValue());
  EXPECT_EQ(negated.Value(), 1.0);

  // One digit over the limit is refused here, and exactly the limit is read below, so the pair
  // pins the boundary from both sides.
  WideString longNumber(kMaxExpressionNumberLength + 1, u'9');
  const NumberOrError tooLong = EvaluateNumberExpression(evaluator, longNumber.Chars(), 0.0);
  ASSERT_TRUE(tooLong.IsError());
  EXPECT_NE(NarrowForTest(tooLong.Error()).find("too long"), std::string::npos);

  WideString longest(kMaxExpressionNumberLength, u'9');
  const NumberOrError huge = EvaluateNumberExpression(evaluator, longest.Chars(), 0.0);
  ASSERT_TRUE(huge.IsValue());
  // Passing this bound takes at least 256 nines, which come to just under 1e256 and still fit a
  // double.
  EXPECT_GT(huge.Value(), 9e255);
}

TEST(EvaluateNumberExpressionTest, CopiedEvaluatorEvaluatesAfterTheSourceIsGone) {
  auto* source = new NumericExpressionEvaluator();
  // Copies only the base part, with its readers, grammar and handlers. The source is deleted
  // before the text is read, so the copy must not refer back to it. The text uses brackets, a sum,
  // a product and a power: 3 * 9 = 27.
  const ExpressionEvaluator copy(*source);
  delete source;
  const NumberOrError result = EvaluateNumberExpression(copy, u"(1 + 2) * 3 ^ 2", 0.0);
  ASSERT_TRUE(result.IsValue());
  EXPECT_EQ(result.Value(), 27.0);
}

TEST(ExpressionFailsToEvaluateTest, TellsValidFromInvalidTexts) {
  EXPECT_TRUE(ExpressionFailsToEvaluate(u"+"));
  EXPECT_FALSE(ExpressionFailsToEvaluate(u"1 + 2"));
}

// The expected value is counted in unit, the unit of the result, and not in defaultUnit.
struct UnitCase {
  const char16* text;
  UnitCode defaultUnit;
  double expected;
  UnitCode unit;
};

TEST(EvaluateWithUnitsTest, ComputesWithUnits) {
  namespace u = units;
  const UnitCase cases[] = {
      {u"1.5m + 20cm * 3", NoUnit, 2.1, u::Metre},
      {u"5", u::Centimetre, 5.0, u::Centimetre},  // a plain number takes the default unit
      {u"5km", u::Centimetre, 5.0, u::Kilometre},
      {u"2 + 3m", NoUnit, 5.0, u::Metre},
      {u"3m + 2", NoUnit, 5.0, u::Metre},
      {u"2 + 3m", u::Centimetre, 302.0, u::Centimetre},
      {u"3m + 2", u::Centimetre, 3.02, u::Metre},
      {u"1m - 50cm", NoUnit, 0.5, u::Metre},
      {u"10 - 4 - 3", NoUnit, 3.0, NoUnit},  // one precedence groups to the left
      {u"8 / 4 / 2", NoUnit, 1.0, NoUnit},
      {u"10m - 3m - 2m", NoUnit, 5.0, u::Metre},
      {u"12 / 2 * 3", NoUnit, 18.0, NoUnit},
      {u"1m - 20cm + 30cm", NoUnit, 1.1, u::Metre},
      {u"2kg * 3", NoUnit, 6.0, u::Kilogram},
      {u"2 * 3kg", NoUnit, 6.0, u::Kilogram},
      {u"6kg / 2", NoUnit, 3.0, u::Kilogram},
      {u"-(2m + 1m)", NoUnit, -3.0, u::Metre},
      {u"1min + 30s", NoUnit, 1.5, u::Minute},
      {u"2mi", NoUnit, 2.0, u::Mile},
      {u"2min", NoUnit, 2.0, u::Minute},
      {u"50%", NoUnit, 50.0, u::Percent},
      {u"10\u00b0C + 50\u00b0F", NoUnit, 20.0, u::Celsius},  // offsets: absolute temperatures
      {u"0\u00b0C + 1K", NoUnit, -272.15, u::Celsius},
  };
  for (const UnitCase& c : cases) {
    const NumberWithUnitOrError result = EvaluateWithUnits(c.text, c.defaultUnit, nullptr);
    ASSERT_TRUE(result.IsValue()) << NarrowForTest((c.text)) << ": " << NarrowForTest(result.Error());
    // Unit conversion and decimal fractions round, so the value gets a small tolerance while the
    // unit must match exactly.
    EXPECT_NEAR(result.Value().value, c.expected, 1e-12) << NarrowForTest((c.text));
    EXPECT_EQ(result.Value().unit, c.unit) << NarrowForTest((c.text));
  }
}

TEST(EvaluateWithUnitsTest, LeadingOperatorUsesTheCurrentValueWithItsUnit) {
  // The current value is the left operand, so its metres win over the default centimetres: 2 m +
  // 0.5 m = 2.5 m.
  const NumberWithUnit current = {2.0, units::Metre};
  const NumberWithUnitOrError result = EvaluateWithUnits(u"+= 50cm", units::Centimetre, &current);
  ASSERT_TRUE(result.IsValue()) << NarrowForTest(result.Error());
  EXPECT_DOUBLE_EQ(result.Value().value, 2.5);
  EXPECT_EQ(result.Value().unit, units::Metre);
}

// One evaluator serves several threads at once, each with its own texts, and gives each the
// value it gives one thread alone.
TEST(EvaluateWithUnitsTest, ThreadsShareOneEvaluator) {
  const UnitExpressionEvaluator evaluator(NoUnit);
  const NumberWithUnit current = {0.0, NoUnit};
  constexpr int kThreads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const char16* text = t % 2 == 0 ? u"1.5m + 20cm * 3" : u"(1.5 + 0.2) * 3km";
      // 1.5 m + 60 cm is 2.1 m, and 1.7 * 3 km is 5.1 km. Neighbouring threads differ in value and
      // unit, so state leaking between them would show.
      const double expected = t % 2 == 0 ? 2.1 : 5.1;
      const UnitCode unit = t % 2 == 0 ? units::Metre : units::Kilometre;
      for (int i = 0; i < 500; ++i) {
        const NumberWithUnitOrError result = EvaluateNumberWithUnitExpression(evaluator, text, current);
        // IsValue comes first because the other two conditions read the value. Failures are only
        // counted here and judged once the threads have ended.
        if (!result.IsValue() || std::abs(result.Value().value - expected) > 1e-12 || result.Value().unit != unit) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(EvaluateWithUnitsTest, UserErrorsGiveErrorTexts) {
  // "3m + 2" fails because the bare 2 counts as 2 kg by default, which cannot be added to metres.
  // A product takes a unit on one side only, and a divisor takes none, so "6 / 2m" is refused
  // where "6kg / 2" is not. The operators this evaluator lacks end in an error that names a
  // position.
  const struct {
    const char16* text;
    UnitCode defaultUnit;
    const char* fragment;
  } cases[] = {
      {u"1m + 1kg", NoUnit, "kg"},
      {u"1m - 1s", NoUnit, "s"},
      {u"3m + 2", units::Kilogram, "m"},
      {u"2m * 3cm", NoUnit, "multiply"},
      {u"6 / 2m", NoUnit, "divide"},
      {u"6m / 0", NoUnit, "zero"},
      {u"2 % 3", NoUnit, "position"},    // no modulo: "%" after a space is no unit
      {u"2 ^ 3", NoUnit, "position"},
      {u"sqrt 4", NoUnit, "position"},
      {u"3 m", NoUnit, "position"},      // a unit name must follow its number directly
      {u"2 $", NoUnit, "position"},
  };
  for (const auto& c : cases) {
    const NumberWithUnitOrError result = EvaluateWithUnits(c.text, c.defaultUnit, nullptr);
    ASSERT_TRUE(result.IsError()) << NarrowForTest((c.text));
    EXPECT_NE(NarrowForTest(result.Error()).find(c.fragment), std::string::npos)
        << NarrowForTest((c.text)) << ": " << NarrowForTest(result.Error());
  }
}

}  // namespace
}  // namespace keel
