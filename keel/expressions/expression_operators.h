// The operator handlers of the evaluators: arithmetic on plain numbers and on numbers with
// units, with the unit rules and the errors a user can cause.
#pragma once

#include "keel/expressions/expression_tokens.h"
#include "keel/expressions/operator_tables.h"
#include "keel/expressions/units.h"

namespace keel {

// Plain numbers. Power, modulo and square root compute in single precision. Division and
// modulo by zero (or NaN) are errors; overflow, infinities and NaN results pass as values.
OperatorResult AddNumbers(double lhs, double rhs);
OperatorResult SubtractNumbers(double lhs, double rhs);
OperatorResult MultiplyNumbers(double lhs, double rhs);
OperatorResult DivideNumbers(double lhs, double rhs);
OperatorResult ModuloNumbers(double lhs, double rhs);
OperatorResult PowerNumbers(double lhs, double rhs);
OperatorResult NegateNumber(double value);
OperatorResult SquareRootNumber(double value);
OperatorResult UnaryPlusNumber(double value);

// Numbers with units. Adding and subtracting read a number without a unit in defaultUnit when
// that is a unit, else in the other operand's unit; units of different kinds are an error
// naming both units. Multiplying two numbers that both have units, and dividing by a number
// with a unit or by zero, are errors.
OperatorResult AddNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs,
                                   UnitCode defaultUnit);
OperatorResult SubtractNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs,
                                        UnitCode defaultUnit);
OperatorResult MultiplyNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs);
OperatorResult DivideNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs);
OperatorResult NegateNumberWithUnit(const NumberWithUnit& value);
OperatorResult UnaryPlusNumberWithUnit(const NumberWithUnit& value);

// Stored handlers over the operand tokens, for registering in operator tables: the payloads
// of the types T are read and handed to the function.
template <typename T, auto Function>
UnaryOperatorHandler MakeUnaryHandler() {
  return [](const KeyedCallable& operand, void*) { return Function(*GetIf<T>(operand)); };
}
template <typename T, auto Function>
BinaryOperatorHandler MakeBinaryHandler() {
  return [](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
    return Function(*GetIf<T>(lhs), *GetIf<T>(rhs));
  };
}

}  // namespace keel
