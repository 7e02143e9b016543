// Construction of the two evaluators: their readers, grammar and handlers.
#include "keel/expressions/expression_evaluator.h"

#include "keel/base/check.h"
#include "keel/expressions/expression_operators.h"
#include "keel/expressions/expression_tokens.h"
#include "keel/expressions/token_definitions.h"

namespace keel {

namespace {

// The leading current-value operators, then the four signs they begin with: the longer texts
// must be tried first.
void AddArithmeticReaders(TokenReaderList& definitions) {
  // With the plain signs first, "+=5" would read as a plus and leave "=5", which no symbol reader
  // here takes.
  AddSymbolReader<AddToCurrentToken>(definitions);
  AddSymbolReader<SubtractFromCurrentToken>(definitions);
  AddSymbolReader<MultiplyCurrentToken>(definitions);
  AddSymbolReader<DivideCurrentToken>(definitions);
  AddSymbolReader<PlusToken>(definitions);
  AddSymbolReader<MinusToken>(definitions);
  AddSymbolReader<MultiplyToken>(definitions);
  AddSymbolReader<DivideToken>(definitions);
}

void AddBrackets(ExpressionEvaluator& evaluator) {
  evaluator.syntax.AddBracketPair(GroupOpenToken::Id(), GroupCloseToken::Id());
}

}  // namespace

// An operator needs three matching entries: a reader to become a token, a syntax entry to be
// placed and a handler to be computed. The current-value operators have readers only, because
// RewriteLeadingCurrentOperator turns a leading one into a plain sign before the conversion;
// anywhere else, as in "1 += 2", they are refused.
NumericExpressionEvaluator::NumericExpressionEvaluator() {
  definitions.flags = TokenReaderList::kSkipWhiteSpace;
  AddSymbolReader<GroupOpenToken>(definitions);
  AddSymbolReader<GroupCloseToken>(definitions);
  AddArithmeticReaders(definitions);
  AddSymbolReader<ModuloToken>(definitions);
  AddSymbolReader<SquareRootToken>(definitions);
  AddSymbolReader<PowerToken>(definitions);
  // Comes after the signs, so "-5" is read as a minus and a 5, and the prefix operator does the
  // negating.
  definitions.Add(&ReadNumberToken);

  AddBrackets(*this);
  // Prefix operators have no precedence number and bind tighter than the binary ones: "-2 ^ 2" is
  // (-2) ^ 2 = 4. Plus and minus are entered in both roles.
  syntax.AddPrefixOperator(PlusToken::Id());
  syntax.AddPrefixOperator(MinusToken::Id());
  syntax.AddPrefixOperator(SquareRootToken::Id());
  // A lower precedence number binds tighter: "2 * 3 ^ 2" is 2 * 9 = 18, as the power has 3 and the
  // product 4. The 1 after it groups to the left, so "10 - 4 - 3" is 3; the 0 of the power groups
  // to the right.
  syntax.AddBinaryOperator(PlusToken::Id(), 5, 1, 0);
  syntax.AddBinaryOperator(MinusToken::Id(), 5, 1, 0);
  syntax.AddBinaryOperator(MultiplyToken::Id(), 4, 1, 0);
  syntax.AddBinaryOperator(DivideToken::Id(), 4, 1, 0);
  syntax.AddBinaryOperator(ModuloToken::Id(), 4, 1, 0);
  syntax.AddBinaryOperator(PowerToken::Id(), 3, 0, 0);

  // Handlers are entered by operator and operand types. Numbers are the only operands here, so one
  // handler for each operator and role is enough.
  const ExprTokenTypeId* number = NumberToken::Id();
  operators.AddPrefixHandler(PlusToken::Id(), number, MakeUnaryHandler<NumberToken, UnaryPlusNumber>());
  operators.AddPrefixHandler(MinusToken::Id(), number, MakeUnaryHandler<NumberToken, NegateNumber>());
  operators.AddPrefixHandler(SquareRootToken::Id(), number,
                             MakeUnaryHandler<NumberToken, SquareRootNumber>());
  operators.AddBinaryHandler(PlusToken::Id(), number, number, MakeBinaryHandler<NumberToken, AddNumbers>());
  operators.AddBinaryHandler(MinusToken::Id(), number, number,
                             MakeBinaryHandler<NumberToken, SubtractNumbers>());
  operators.AddBinaryHandler(MultiplyToken::Id(), number, number,
                             MakeBinaryHandler<NumberToken, MultiplyNumbers>());
  operators.AddBinaryHandler(PowerToken::Id(), number, number,
                             MakeBinaryHandler<NumberToken, PowerNumbers>());
  operators.AddBinaryHandler(DivideToken::Id(), number, number,
                             MakeBinaryHandler<NumberToken, DivideNumbers>());
  operators.AddBinaryHandler(ModuloToken::Id(), number, number,
                             MakeBinaryHandler<NumberToken, ModuloNumbers>());
}

UnitExpressionEvaluator::UnitExpressionEvaluator(UnitCode defaultUnit) {
  // NoUnit is itself allowed, meaning no default, and is the highest code that passes. The check
  // runs before the handlers capture the code.
  KEEL_CHECKF(defaultUnit <= NoUnit, "unit code %u does not exist", static_cast<uint32>(defaultUnit));
  definitions.flags = TokenReaderList::kSkipWhiteSpace;
  AddArithmeticReaders(definitions);
  AddSymbolReader<GroupOpenToken>(definitions);
  AddSymbolReader<GroupCloseToken>(definitions);
  // Reads a number and its unit as one token, so "50%" is 50 percent. There is no modulo reader,
  // so "2 % 3" is refused.
  definitions.Add(&ReadNumberWithUnitToken);

  AddBrackets(*this);
  syntax.AddPrefixOperator(PlusToken::Id());
  syntax.AddPrefixOperator(MinusToken::Id());
  // The precedences and grouping must match those of NumericExpressionEvaluator for the same text
  // to group alike in both.
  syntax.AddBinaryOperator(PlusToken::Id(), 5, 1, 0);
  syntax.AddBinaryOperator(MinusToken::Id(), 5, 1, 0);
  syntax.AddBinaryOperator(MultiplyToken::Id(), 4, 1, 0);
  syntax.AddBinaryOperator(DivideToken::Id(), 4, 1, 0);

  AddUnitOperatorHandlers(operators, defaultUnit);
}

// Fills only the handler tables; readers and syntax are up to the caller. The default unit goes to
// sums and differences alone, where a bare number has to be given a unit.
void AddUnitOperatorHandlers(ExpressionOperatorTables& operators, UnitCode defaultUnit) {
  using T = NumberWithUnitToken;
  const ExprTokenTypeId* number = T::Id();
  operators.AddPrefixHandler(PlusToken::Id(), number, MakeUnaryHandler<T, UnaryPlusNumberWithUnit>());
  operators.AddPrefixHandler(MinusToken::Id(), number, MakeUnaryHandler<T, NegateNumberWithUnit>());
  // The default unit is captured by value, so the handler outlives this call and can be copied
  // with the evaluator. Both operands are entered as T, which is why the results of GetIf are
  // dereferenced without a test.
  operators.AddBinaryHandler(
      PlusToken::Id(), number, number,
      [defaultUnit](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
        return AddNumbersWithUnits(*GetIf<T>(lhs), *GetIf<T>(rhs), defaultUnit);
      });
  operators.AddBinaryHandler(
      MinusToken::Id(), number, number,
      [defaultUnit](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
        return SubtractNumbersWithUnits(*GetIf<T>(lhs), *GetIf<T>(rhs), defaultUnit);
      });
  // A bare factor or divisor is a plain count and takes no default unit: "2kg * 3" is 6 kg.
  operators.AddBinaryHandler(MultiplyToken::Id(), number, number,
                             MakeBinaryHandler<T, MultiplyNumbersWithUnits>());
  operators.AddBinaryHandler(DivideToken::Id(), number, number,
                             MakeBinaryHandler<T, DivideNumbersWithUnits>());
}

}  // namespace keel
