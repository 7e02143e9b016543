// The stages of one evaluation and the entry points over them.
#include "keel/expressions/expression_evaluation.h"

#include "keel/expressions/tokens/expression_messages.h"
#include "keel/expressions/expression_tokens.h"

namespace keel {

namespace {

// [current-op, ...] becomes [current value, operator, ...].
template <typename CurrentValueToken, typename Payload>
void RewriteLeadingCurrentOperator(ExpressionTokenBuffer& tokens, const Payload& currentValue) {
  if (tokens.Count() == 0) return;
  const ExpressionToken& first = tokens[0];
  KeyedCallable op;
  // Only the token at index 0 is looked at. "+= 5" with 10 turns from [+=, 5] into [10, +, 5]. The
  // new operator is an ordinary binary one with its usual precedence, so "*= 2 + 3" with 4 is 4 *
  // 2 + 3 = 11 and not 20.
  if (first.value.HasType(AddToCurrentToken::Id())) {
    op = MakeTokenValue<PlusToken>();
  } else if (first.value.HasType(SubtractFromCurrentToken::Id())) {
    op = MakeTokenValue<MinusToken>();
  } else if (first.value.HasType(MultiplyCurrentToken::Id())) {
    op = MakeTokenValue<MultiplyToken>();
  } else if (first.value.HasType(DivideCurrentToken::Id())) {
    op = MakeTokenValue<DivideToken>();
  } else {
    return;
  }
  // Copied out first, because first refers into the buffer and the inserts shift its entries.
  const TokenTextRange range = first.range;
  // Both inserts go to index 0, so the operator must go in before the value to end up behind it.
  // The old token has then moved from 0 to 2, where it is removed.
  InsertToken(tokens, ExpressionToken{std::move(op), range}, 0);
  InsertToken(tokens, ExpressionToken{MakeTokenValue<CurrentValueToken>(currentValue), range}, 0);
  tokens.RemoveAt(2);
}

// Runs the stages in order and returns the error of the first one that fails. CurrentValueToken
// must be a token type the evaluator's handlers accept, or a rewritten leading operator finds no
// handler for its left operand.
template <typename CurrentValueToken, typename Payload>
OperatorResult Evaluate(const ExpressionEvaluator& evaluator, const char16* text,
                        const Payload& currentValue) {
  // A short text's tokens and postfix entries stay in the stages' own storage, without heap
  // blocks, from the reading to the evaluation.
  ExpressionTokenList list{ExpressionTextSpan(text)};
  if (OptionalErrorText error = ReadTokens(list, evaluator.definitions)) {
    return OperatorResult::FromError(std::move(*error));
  }
  RewriteLeadingCurrentOperator<CurrentValueToken>(list.Tokens(), currentValue);
  ExpressionTokenBuffer& tokens = list.Tokens();
  // The steps are evaluated against the token buffer they were made from, so the buffer must stay
  // alive and unchanged between the two calls.
  PostfixSteps steps;
  if (std::optional<WideString> error =
          ConvertTokensToPostfix(tokens.Data(), tokens.Count(), evaluator.syntax, steps)) {
    return OperatorResult::FromError(std::move(*error));
  }
  return EvaluatePostfixSteps(tokens.Data(), steps, evaluator.operators, nullptr);
}

}  // namespace

// Takes no current value and so does no rewrite: a leading "+=" stays in the list as it was read.
PostfixResult CompileExpressionText(const char16* text, const ExpressionEvaluator& evaluator) {
  ExpressionTokenList list{ExpressionTextSpan(text)};
  if (OptionalErrorText error = ReadTokens(list, evaluator.definitions)) {
    return PostfixResult::FromError(std::move(*error));
  }
  return ConvertToPostfix(std::move(list.Tokens()), evaluator.syntax);
}

NumberOrError EvaluateNumberExpression(const ExpressionEvaluator& evaluator, const char16* text,
                                       double currentValue) {
  OperatorResult result = Evaluate<NumberToken>(evaluator, text, currentValue);
  if (!result.IsValue()) return NumberOrError::FromError(result.TakeError());
  if (const double* number = GetIf<NumberToken>(result.Value())) return NumberOrError(*number);
  return NumberOrError::FromError(ExpressionMessageText(expression_messages::kResultNotNumber));
}

NumberWithUnitOrError EvaluateNumberWithUnitExpression(const ExpressionEvaluator& evaluator,
                                                       const char16* text,
                                                       const NumberWithUnit& currentValue) {
  OperatorResult result = Evaluate<NumberWithUnitToken>(evaluator, text, currentValue);
  if (!result.IsValue()) return NumberWithUnitOrError::FromError(result.TakeError());
  // Which token type comes out depends on the evaluator's readers and handlers, so both kinds of
  // number are accepted.
  if (const double* number = GetIf<NumberToken>(result.Value())) {
    return NumberWithUnitOrError(NumberWithUnit{*number, NoUnit});
  }
  if (const NumberWithUnit* number = GetIf<NumberWithUnitToken>(result.Value())) {
    return NumberWithUnitOrError(*number);
  }
  return NumberWithUnitOrError::FromError(
      ExpressionMessageText(expression_messages::kUnitResultNotNumber));
}

NumberWithUnitOrError EvaluateWithUnits(const char16* text, UnitCode defaultUnit,
                                        const NumberWithUnit* currentValue) {
  const UnitExpressionEvaluator evaluator(defaultUnit);
  // The current value keeps its own unit: "+= 50cm" on 2 m gives 2.5 m even when the default is
  // centimetres.
  const NumberWithUnit current = currentValue != nullptr ? *currentValue : NumberWithUnit{0.0, NoUnit};
  NumberWithUnitOrError result = EvaluateNumberWithUnitExpression(evaluator, text, current);
  // Fills in only a unit that is still absent at the end: with centimetres as the default "5"
  // becomes 5 cm, while "5km" stays 5 km.
  if (result.IsValue() && result.Value().unit == NoUnit) result.Value().unit = defaultUnit;
  return result;
}

bool ExpressionFailsToEvaluate(const char16* text) {
  const NumericExpressionEvaluator evaluator;
  // An error of any stage counts, so "7 / 0" fails although it is well formed. A leading operator
  // is applied to 0.
  return !EvaluateNumberExpression(evaluator, text, 0.0).IsValue();
}

}  // namespace keel
