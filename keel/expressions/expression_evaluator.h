// The evaluators: an evaluator object holds its ordered token readers, the grammar tables of
// the postfix conversion and the operator handlers; NumericExpressionEvaluator computes with
// plain numbers, UnitExpressionEvaluator with numbers that carry units.
#pragma once

#include "keel/expressions/operator_tables.h"
#include "keel/expressions/syntax_tables.h"
#include "keel/expressions/tokens/token_list.h"
#include "keel/expressions/units.h"

namespace keel {

// Built completely by a constructor and only read afterwards, so several threads may evaluate
// with one evaluator at once. Copies clone every stored reader and handler.
struct ExpressionEvaluator {
  TokenReaderList definitions;
  ExpressionSyntaxTables syntax;
  ExpressionOperatorTables operators;
};

// + - * / % (single-precision modulo), ^ (single-precision power, grouping to the right) and
// the prefix operators + - sqrt; brackets; a leading += -= *= /= applies to the current value.
// * / % bind tighter than + -; ^ tighter than both.
class NumericExpressionEvaluator : public ExpressionEvaluator {
 public:
  NumericExpressionEvaluator();
};

// Numbers with an optional unit name directly behind them; + - * / and the prefix operators
// + -, brackets, and the leading current-value operators. Operators of one precedence group
// to the right: a - b - c reads as a - (b - c). A number without a unit added to or
// subtracted from one with a unit is read in defaultUnit (when that is a unit).
class UnitExpressionEvaluator : public ExpressionEvaluator {
 public:
  explicit UnitExpressionEvaluator(UnitCode defaultUnit);
};

// The six handlers of the unit evaluator on numbers with units, registered into tables.
void AddUnitOperatorHandlers(ExpressionOperatorTables& operators, UnitCode defaultUnit);

}  // namespace keel
