// Evaluating a text: tokenizing with an evaluator's readers, the rewrite of a leading
// current-value operator, postfix conversion and evaluation, and the one-call entry points.
#pragma once

#include "keel/expressions/expression_evaluator.h"
#include "keel/expressions/tokens/expression_result.h"
#include "keel/expressions/postfix_expression.h"
#include "keel/expressions/units.h"

namespace keel {

using NumberOrError = ValueOrError<double>;
using NumberWithUnitOrError = ValueOrError<NumberWithUnit>;

// Tokenizes the text with the evaluator's readers and converts the tokens to postfix order.
PostfixResult CompileExpressionText(const char16* text, const ExpressionEvaluator& evaluator);

// The text's value with a plain-number evaluator. A text that begins with a leading
// current-value operator (+= -= *= /=) applies it to currentValue: "+=5" with 10 gives 15.
// A result that is not a number is an error.
NumberOrError EvaluateNumberExpression(const ExpressionEvaluator& evaluator, const char16* text,
                                       double currentValue);

// The same with numbers with units; a plain number result comes back with NoUnit.
NumberWithUnitOrError EvaluateNumberWithUnitExpression(const ExpressionEvaluator& evaluator,
                                                       const char16* text,
                                                       const NumberWithUnit& currentValue);

// Evaluates the text with a fresh unit evaluator. A result without a unit takes defaultUnit.
// A null currentValue counts as 0 without a unit.
NumberWithUnitOrError EvaluateWithUnits(const char16* text, UnitCode defaultUnit,
                                        const NumberWithUnit* currentValue);

// True when the text does not evaluate to a number with a fresh plain-number evaluator.
bool ExpressionFailsToEvaluate(const char16* text);

}  // namespace keel
