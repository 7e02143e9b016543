// The checks of the built-in expression self-tests.
#include "keel/expressions/expression_self_tests.h"

#include <cmath>

#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/expression_test_evaluators.h"
#include "keel/expressions/expression_test_values.h"
#include "keel/expressions/token_definitions.h"
#include "keel/strings/string_format.h"

namespace keel {

// Returns value unchanged, so a caller can report a failure and skip dependent steps in one
// expression, as RunShortCircuit does.
bool ExpectTrue(ExpressionSelfTestReport& report, const char16* what, bool value) {
  if (!value) report.ReportFailure(StringFormat(u"Check failed: %s", what));
  return value;
}

bool ExpectExpressionValue(ExpressionSelfTestReport& report, const char16* text, double expected) {
  const NumericExpressionEvaluator evaluator;
  const NumberOrError result = EvaluateNumberExpression(evaluator, text, 0.0);
  if (!result.IsValue()) {
    report.ReportFailure(result.Error());
    return false;
  }
  // Exact comparison, so an expected value must be the very double the evaluator gives;
  // single-precision results need expectations computed in float and widened.
  if (result.Value() == expected) return true;
  // 17 significant digits tell any two different doubles apart, so a last-digit difference shows:
  // 0.1 + 0.2 prints as 0.30000000000000004.
  report.ReportFailure(
      StringFormat(u"\"%s\" evaluated to %.17g, expected %.17g", text, result.Value(), expected));
  return false;
}

namespace {

struct ValueCheck {
  const char16* description;
  const char16* text;
  double expected;
};

void RunValueChecks(ExpressionSelfTestReport& report, const ValueCheck* checks, int32 count) {
  for (int32 i = 0; i < count; ++i) {
    // A failing row is reported twice, first with the values or the error, then with its
    // description, because the inner call runs first. The loop then goes on to the next row.
    ExpectTrue(report, checks[i].description,
               ExpectExpressionValue(report, checks[i].text, checks[i].expected));
  }
}

// Arithmetic, precedence, brackets and prefix operators.
bool RunEvaluatorValuesA(ExpressionSelfTestReport& report) {
  // The grouping rows are chosen so that the other grouping gives another number: 20 - 4 - 3 would
  // be 19 grouped to the right, 2 ^ 3 ^ 2 would be 64 grouped to the left, and -3 + 10 would be
  // -13 if the minus took the whole sum.
  static const ValueCheck kChecks[] = {
      {u"a lone number", u"1", 1.0},
      {u"addition", u"1 + 2", 3.0},
      {u"multiplication", u"2 * 3", 6.0},
      {u"subtraction groups to the left", u"20 - 4 - 3", 13.0},
      {u"division", u"8 / 2", 4.0},
      {u"multiplication binds tighter than addition", u"2 + 3 * 4", 14.0},
      {u"brackets group first", u"(2 + 3) * 4", 20.0},
      {u"multiplication binds tighter than addition", u"2 + 3 * 4", 14.0},
      {u"power", u"2 ^ 2", 4.0},
      {u"prefix minus", u"-3 + 10", 7.0},
      {u"modulo", u"7 % 5", 2.0},
      {u"power groups to the right", u"2 ^ 3 ^ 2", 512.0},
      {u"square root", u"sqrt 36", 6.0},
      {u"fractional result", u"100 / 8", 12.5},
      {u"nested brackets", u"((1 + 2)) * 2", 6.0},
      {u"minus before a bracket", u"-(2 + 3)", -5.0},
      {u"grouping separator", u"1,000 + 0.5", 1000.5},
      {u"minus after an operator", u"2 * -3", -6.0},
  };
  RunValueChecks(report, kChecks, static_cast<int32>(std::size(kChecks)));
  return true;
}

// A power that is computed in single precision.
bool RunEvaluatorValuesB(ExpressionSelfTestReport& report) {
  // The float power widened is about 1.41421354, the double one about 1.41421356, so a power
  // computed in double would fail.
  static const ValueCheck kChecks[] = {
      {u"single-precision power", u"2 ^ 0.5", static_cast<double>(std::pow(2.0f, 0.5f))},
  };
  RunValueChecks(report, kChecks, 1);
  return true;
}

// Single-precision modulo and square root, and double-precision sums.
bool RunEvaluatorValuesC(ExpressionSelfTestReport& report) {
  // 7.5, 2 and 1.5 are exact floats, so that row needs no cast, and 0.1 + 0.2 summed in float
  // would differ from the double sum.
  static const ValueCheck kChecks[] = {
      {u"single-precision square root", u"sqrt 2", static_cast<double>(std::sqrt(2.0f))},
      {u"single-precision modulo", u"7.5 % 2", 1.5},
      {u"double-precision sum", u"0.1 + 0.2", 0.1 + 0.2},
      {u"white space and brackets", u" ( ( 4 ) ) ", 4.0},
  };
  RunValueChecks(report, kChecks, static_cast<int32>(std::size(kChecks)));
  return true;
}

bool RunEvaluatorRejections(ExpressionSelfTestReport& report) {
  // Only the fact of failing is checked, not which error comes. + is a prefix operator as well as
  // a binary one, and alone it has no operand for either.
  static const struct {
    const char16* description;
    const char16* text;
  } kChecks[] = {
      {u"a lone operator", u"+"},
      {u"a missing right operand", u"2 +"},
      {u"an unclosed bracket", u"(1"},
      {u"division by zero", u"1 / 0"},
      {u"division by zero, again", u"1 / 0"},
  };
  for (const auto& check : kChecks) {
    ExpectTrue(report, check.description, ExpressionFailsToEvaluate(check.text));
  }
  return true;
}

// Restores the live counter on every path out of a lifetime test.
class ScopedLiveCount {
 public:
  // The global points into this object, so it must stay in place while installed, and nested
  // scopes must end in reverse order for each to restore the counter it found.
  ScopedLiveCount() : previous_(LiveTestValueCount) { LiveTestValueCount = &count_; }
  ~ScopedLiveCount() { LiveTestValueCount = previous_; }
  int32 Count() const { return count_; }

 private:
  int32* previous_;
  int32 count_ = 0;
};

// The payload P (kept inline or on the heap by its size) must survive moves of its token
// value, tokenizing, postfix conversion and evaluation without a leak or a double release.
template <typename P, typename Token>
bool CheckPayloadIsOne(ExpressionSelfTestReport& report, const KeyedCallable& value) {
  const P* payload = GetIf<Token>(value);
  const int32 found = payload != nullptr ? payload->value : -1;
  if (found == 1) return true;
  report.ReportFailure(StringFormat(u"The token value holds %d instead of 1", found));
  return false;
}

// Moves of token values, then tokenizing, postfix conversion and evaluation of texts whose
// operands hold the payload; false after a wrong payload value.
template <typename P, typename Token>
bool MovePayloadsAround(ExpressionSelfTestReport& report) {
  KeyedCallable v1 = MakeTokenValue<Token>(1);
  KeyedCallable v2(std::move(v1));
  if (!CheckPayloadIsOne<P, Token>(report, v2)) return false;
  KeyedCallable v3 = MakeTokenValue<Token>(1);
  // v1 was emptied by the move into v2, so this assigns to a moved-from value.
  v1 = std::move(v3);
  v2 = std::move(v1);  // same type: the payload is handed over, v2's old one released
  if (!CheckPayloadIsOne<P, Token>(report, v2)) return false;

  ExpressionEvaluator parts;
  // A minimal grammar: a is an operand with payload 1, + is an operator, and another character
  // adds no token.
  parts.definitions.Add([](ExpressionTokenList& list) -> OptionalErrorText {
    if (const std::optional<TokenTextRange> range = list.TakeChars(1)) {
      if (*range->start == u'+') list.AddToken(*range, MakeTokenValue<TestPlusToken>());
      if (*range->start == u'a') list.AddToken(*range, MakeTokenValue<Token>(1));
    }
    return std::nullopt;
  });
  // + is registered both ways, so in a++a the second one is a prefix operator.
  parts.syntax.AddPrefixOperator(TestPlusToken::Id());
  parts.syntax.AddBinaryOperator(TestPlusToken::Id(), 1, 0, 0);
  // The operand is const, so the handler builds a fresh payload from its number; operand and
  // result are then two separate payloads to release.
  parts.operators.AddPrefixHandler(TestPlusToken::Id(), Token::Id(), [](const KeyedCallable& operand, void*) {
    return OperatorResult(MakeTokenValue<Token>(GetIf<Token>(operand)->value));
  });
  parts.operators.AddBinaryHandler(TestPlusToken::Id(), Token::Id(), Token::Id(),
                                   [](const KeyedCallable& lhs, const KeyedCallable&, void*) {
                                     return OperatorResult(MakeTokenValue<Token>(GetIf<Token>(lhs)->value));
                                   });
  for (const char16* text : {u"a", u"+a", u"a+a++a+a+a"}) {
    TokenizerResult tokens = TokenizeText(ExpressionTextSpan(text), parts.definitions);
    if (!tokens.IsValue()) continue;
    PostfixResult postfix = ConvertToPostfix(std::move(tokens.Value()), parts.syntax);
    if (!postfix.IsValue()) continue;
    // The result is not examined. It and the moved-from lists are destroyed at the end of each
    // round, and the live count checked by RunValueLifetime shows whether every payload went.
    const OperatorResult result = EvaluatePostfix(std::move(postfix.Value()), parts.operators, nullptr);
  }
  return true;
}

// The payload P (kept inline or on the heap by its size) must survive all of that without a
// leak or a double release.
template <typename P, typename Token>
bool RunValueLifetime(ExpressionSelfTestReport& report) {
  const ScopedLiveCount live;
  if (!MovePayloadsAround<P, Token>(report)) return false;
  // Read only after MovePayloadsAround has returned, when its token values, lists and handlers are
  // gone. Comparing with != also catches a count below zero.
  if (live.Count() != 0) {
    report.ReportFailure(StringFormat(u"%d token payloads are still alive", live.Count()));
    return false;
  }
  return true;
}

bool RunInlineValueLifetime(ExpressionSelfTestReport& report) {
  return RunValueLifetime<CountedTestValue, CountedTestValueToken>(report);
}

bool RunHeapValueLifetime(ExpressionSelfTestReport& report) {
  return RunValueLifetime<LargeCountedTestValue, LargeCountedTestValueToken>(report);
}

// When the left operand decides, neither the right operand's operators nor the operator's
// own handler run.
bool RunShortCircuit(ExpressionSelfTestReport& report) {
  // && has to bind tighter here: read as (true || false) && true, the left side would not decide
  // and the && handler would run. In the second row the bracketed || belongs to the right operand,
  // so it must not run either.
  static const struct {
    const char16* text;
    bool expected;
    int32 calls;
  } kRows[] = {
      {u"true || false && true", true, 0},
      {u"false && (true || false)", false, 0},
  };
  for (const auto& row : kRows) {
    int32 calls = 0;
    const BoolOrError result = EvaluateShortCircuitTest(row.text, &calls);
    if (!ExpectTrue(report, u"the logic expression gives a value", result.IsValue())) continue;
    ExpectTrue(report, u"the logic expression gives the expected value", result.Value() == row.expected);
    ExpectTrue(report, u"no logic handler runs when the left operand decides", calls == row.calls);
  }
  return true;
}

}  // namespace

// The registration refers to rows by index, so a new row needs a higher kExpressionSelfTestCount,
// one more registration line and the new number in the static_assert beside them.
const ExpressionSelfTest ExpressionSelfTests[kExpressionSelfTestCount] = {
    {u"Expressions.Evaluator.Values.Arithmetic", 0x100000f, &RunEvaluatorValuesA},
    {u"Expressions.Evaluator.Values.SinglePrecisionPower", 0x100000f, &RunEvaluatorValuesB},
    {u"Expressions.Evaluator.Values.SinglePrecision", 0x100000f, &RunEvaluatorValuesC},
    {u"Expressions.Evaluator.Rejections", 0x100000f, &RunEvaluatorRejections},
    {u"Expressions.TokenValues.InlineLifetime", 0x1000001, &RunInlineValueLifetime},
    {u"Expressions.TokenValues.HeapLifetime", 0x1000001, &RunHeapValueLifetime},
    {u"Expressions.ShortCircuit", 0x120000f, &RunShortCircuit},
};

}  // namespace keel
