// Two small evaluators of the self-tests, assembled from the generic pieces with token types
// and handlers of their own: a logic evaluator whose operators short-circuit and count their
// handler calls, and a number evaluator with two postfix operators and division.
#pragma once

#include "keel/expressions/expression_evaluator.h"
#include "keel/expressions/tokens/expression_result.h"
#include "keel/expressions/expression_test_values.h"
#include "keel/expressions/operator_tables.h"

namespace keel {

// The fixed texts of the test grammars.
inline constexpr const char16* kTestAndText = u"&&";
inline constexpr const char16* kTestOrText = u"||";
inline constexpr const char16* kTestShortPostfixText = u"!";
inline constexpr const char16* kTestLongPostfixText = u"pct";
inline constexpr const char16* kTestTrueText = u"true";
inline constexpr const char16* kTestFalseText = u"false";

// Whole numbers from 1 up to below this limit become ratios {1, n} under the short postfix.
inline constexpr double kTestRatioLimit = 1000000.0;

// true, false, brackets, && and || (one precedence, grouping to the right). Each operator
// first asks its short-circuit check whether the left operand decides; only when it does not
// does the handler run, adding 1 to the int32 the evaluation's context points to.
class ShortCircuitTestEvaluator : public ExpressionEvaluator {
 public:
  ShortCircuitTestEvaluator();
};

// Numbers, "/" (a number result), the postfix "!" (1/n as a ratio for a whole n in
// [1, kTestRatioLimit), else the number itself) and the postfix "pct" (n / 100).
class PostfixTestEvaluator : public ExpressionEvaluator {
 public:
  PostfixTestEvaluator();
};

// The process-wide logic evaluator, built on first use.
const ShortCircuitTestEvaluator& GetShortCircuitTestEvaluator();

using BoolOrError = ValueOrError<bool>;
// Evaluates the text with the logic evaluator; callCount receives the handler calls.
BoolOrError EvaluateShortCircuitTest(const char16* text, int32* callCount);

// {1, x} as a ratio token for a whole x in [1, kTestRatioLimit), else a number token of x.
KeyedCallable MakeTestRatioFromNumber(double x);

// The readers of the test operators: each matches its fixed text at the cursor.
OptionalErrorText ReadTestAndOperator(ExpressionTokenList& list);
OptionalErrorText ReadTestOrOperator(ExpressionTokenList& list);
OptionalErrorText ReadTestShortPostfix(ExpressionTokenList& list);
OptionalErrorText ReadTestLongPostfix(ExpressionTokenList& list);
// "true" gives a boolean 1, then "false" at the cursor as it then stands a boolean 0.
OptionalErrorText ReadTestBoolKeyword(ExpressionTokenList& list);

}  // namespace keel
