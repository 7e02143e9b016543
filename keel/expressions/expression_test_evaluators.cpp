// The logic and postfix evaluators of the expression self-tests.
#include "keel/expressions/expression_test_evaluators.h"

#include <cmath>

#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/tokens/expression_messages.h"
#include "keel/expressions/expression_tokens.h"
#include "keel/expressions/token_definitions.h"

namespace keel {

namespace {

// A fixed text of n characters at the cursor, compared case-sensitively.
template <typename T>
OptionalErrorText ReadLiteral(ExpressionTokenList& list, const char16* literal) {
  // A text that does not match is no error: no token is added, and the return value is the same as
  // after a match.
  if (const std::optional<TokenTextRange> range = list.MatchText(literal)) {
    list.AddToken(*range, MakeTokenValue<T>());
  }
  return std::nullopt;
}

// The payload is a uint8 holding 0 or 1, the form in which the handlers and the short-circuit
// checks read it back.
OperatorResult Bool(bool value) {
  return OperatorResult(MakeTokenValue<TestBoolToken>(static_cast<uint8>(value ? 1 : 0)));
}

// A null context means that nobody is counting. Any other context must point to an int32, because
// the cast from void* cannot check it.
void CountCall(void* context) {
  if (context != nullptr) ++*static_cast<int32*>(context);
}

}  // namespace

OptionalErrorText ReadTestAndOperator(ExpressionTokenList& list) {
  return ReadLiteral<TestAndToken>(list, kTestAndText);
}
OptionalErrorText ReadTestOrOperator(ExpressionTokenList& list) {
  return ReadLiteral<TestOrToken>(list, kTestOrText);
}
OptionalErrorText ReadTestShortPostfix(ExpressionTokenList& list) {
  return ReadLiteral<TestShortPostfixToken>(list, kTestShortPostfixText);
}
OptionalErrorText ReadTestLongPostfix(ExpressionTokenList& list) {
  return ReadLiteral<TestLongPostfixToken>(list, kTestLongPostfixText);
}

OptionalErrorText ReadTestBoolKeyword(ExpressionTokenList& list) {
  if (const std::optional<TokenTextRange> range = list.MatchText(kTestTrueText)) {
    list.AddToken(*range, MakeTokenValue<TestBoolToken>(uint8{1}));
  }
  // Tried even after "true" was matched, so one call can add two tokens.
  if (const std::optional<TokenTextRange> range = list.MatchText(kTestFalseText)) {
    list.AddToken(*range, MakeTokenValue<TestBoolToken>(uint8{0}));
  }
  return std::nullopt;
}

KeyedCallable MakeTestRatioFromNumber(double x) {
  // x is whole exactly when rounding to the nearest whole number leaves it unchanged: 4 gives
  // floor(4.5) = 4, but 2.5 gives floor(3.0) = 3 and stays a number. A NaN fails the comparison
  // and stays a number too.
  const double rounded = std::floor(x + 0.5);
  // The range is tested before the cast below, so the value is sure to fit an int32. Zero,
  // negative numbers and infinity fall through to the number token.
  if (rounded == x && x > 0 && x < kTestRatioLimit) {
    return MakeTokenValue<TestRatioToken>(TestRatioValue{1, static_cast<int32>(x)});
  }
  return MakeTokenValue<NumberToken>(x);
}

ShortCircuitTestEvaluator::ShortCircuitTestEvaluator() {
  definitions.flags = TokenReaderList::kSkipWhiteSpace;
  definitions.Add(&ReadTestBoolKeyword);
  definitions.Add(&ReadSymbolToken<GroupOpenToken>);
  definitions.Add(&ReadSymbolToken<GroupCloseToken>);
  definitions.Add(&ReadTestAndOperator);
  definitions.Add(&ReadTestOrOperator);

  syntax.AddBracketPair(GroupOpenToken::Id(), GroupCloseToken::Id());
  // With one precedence and grouping to the right, "false && true || true" means false && (true ||
  // true), so a deciding left operand skips everything after it.
  syntax.AddBinaryOperator(TestAndToken::Id(), 1, 0, 1);
  syntax.AddBinaryOperator(TestOrToken::Id(), 1, 0, 1);

  const ExprTokenTypeId* boolean = TestBoolToken::Id();
  // Handlers are registered for boolean operands on both sides, which is why they dereference
  // GetIf without a null test.
  operators.AddBinaryHandler(TestAndToken::Id(), boolean, boolean,
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void* context) {
                               CountCall(context);
                               return Bool(*GetIf<TestBoolToken>(lhs) != 0 && *GetIf<TestBoolToken>(rhs) != 0);
                             });
  operators.AddBinaryHandler(TestOrToken::Id(), boolean, boolean,
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void* context) {
                               CountCall(context);
                               return Bool(*GetIf<TestBoolToken>(lhs) != 0 || *GetIf<TestBoolToken>(rhs) != 0);
                             });
  // A true left operand settles "||" and becomes the result as it stands. The check does not touch
  // the context, so a skipped handler leaves the count unchanged.
  operators.AddShortCircuitCheck(TestOrToken::Id(), boolean, [](const KeyedCallable& lhs, void*) {
    return *GetIf<TestBoolToken>(lhs) != 0;
  });
  // The mirror case: a false left operand settles "&&".
  operators.AddShortCircuitCheck(TestAndToken::Id(), boolean, [](const KeyedCallable& lhs, void*) {
    return *GetIf<TestBoolToken>(lhs) == 0;
  });
}

PostfixTestEvaluator::PostfixTestEvaluator() {
  definitions.flags = TokenReaderList::kSkipWhiteSpace;
  definitions.Add(&ReadTestShortPostfix);
  definitions.Add(&ReadTestLongPostfix);
  definitions.Add(&ReadSymbolToken<DivideToken>);
  definitions.Add(&ReadNumberToken);

  // Division groups to the right here: "8 / 4 / 2" is 8 / (4 / 2) = 4, not 1.
  syntax.AddBinaryOperator(DivideToken::Id(), 1, 0, 0);
  syntax.AddPostfixOperator(TestShortPostfixToken::Id());
  syntax.AddPostfixOperator(TestLongPostfixToken::Id());

  const ExprTokenTypeId* number = NumberToken::Id();
  // The result can change type: "4!" becomes the ratio {1, 4}, for which no operator has a handler
  // here, while "2.5!" stays a number that further operators accept.
  operators.AddPostfixHandler(TestShortPostfixToken::Id(), number,
                              [](const KeyedCallable& operand, void*) {
                                return OperatorResult(MakeTestRatioFromNumber(*GetIf<NumberToken>(operand)));
                              });
  // The result is always a number, so "200pct!" first gives 2 and then the ratio {1, 2}.
  operators.AddPostfixHandler(TestLongPostfixToken::Id(), number,
                              [](const KeyedCallable& operand, void*) {
                                return OperatorResult(MakeTokenValue<NumberToken>(*GetIf<NumberToken>(operand) / 100));
                              });
  operators.AddBinaryHandler(DivideToken::Id(), number, number,
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
                               const double divisor = *GetIf<NumberToken>(rhs);
                               // A NaN divisor gets the same error as zero instead of spreading
                               // into the result.
                               if (divisor == 0.0 || std::isnan(divisor)) {
                                 return OperatorResult::FromError(
                                     ExpressionMessageText(expression_messages::kDivisionByZero));
                               }
                               return OperatorResult(MakeTokenValue<NumberToken>(*GetIf<NumberToken>(lhs) / divisor));
                             });
}

const ShortCircuitTestEvaluator& GetShortCircuitTestEvaluator() {
  // A function-local static is built once, even when several threads make the first call together.
  static const ShortCircuitTestEvaluator evaluator;
  return evaluator;
}

BoolOrError EvaluateShortCircuitTest(const char16* text, int32* callCount) {
  const ShortCircuitTestEvaluator& evaluator = GetShortCircuitTestEvaluator();
  // Each stage takes over the output of the one before, and the first error ends the evaluation
  // and is returned as it is.
  TokenizerResult tokens = TokenizeText(ExpressionTextSpan(text), evaluator.definitions);
  if (!tokens.IsValue()) return BoolOrError::FromError(tokens.TakeError());
  PostfixResult postfix = ConvertToPostfix(std::move(tokens.Value()), evaluator.syntax);
  if (!postfix.IsValue()) return BoolOrError::FromError(postfix.TakeError());
  // callCount travels as the context that the handlers increment. This function does not reset it,
  // so the caller sets the starting value; null turns counting off.
  OperatorResult result = EvaluatePostfix(std::move(postfix.Value()), evaluator.operators, callCount);
  if (!result.IsValue()) return BoolOrError::FromError(result.TakeError());
  const uint8* value = GetIf<TestBoolToken>(result.Value());
  // GetIf gives null when the result holds another token type, which becomes an error here instead
  // of a null dereference.
  if (value == nullptr) {
    return BoolOrError::FromError(ExpressionMessageText(expression_messages::kResultWrongType));
  }
  return BoolOrError(*value != 0);
}

}  // namespace keel
