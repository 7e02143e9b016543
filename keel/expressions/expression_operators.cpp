// Arithmetic of the operator handlers.
#include "keel/expressions/expression_operators.h"

#include <cmath>

#include "keel/base/float_math.h"
#include "keel/expressions/tokens/expression_messages.h"

namespace keel {

namespace msg = expression_messages;

namespace {

// The results are built where the caller keeps them.
OperatorResult Number(double value) {
  return OperatorResult::MakeValue(TokenValueOf<NumberToken>{}, value);
}

OperatorResult WithUnit(double value, UnitCode unit) {
  return OperatorResult::MakeValue(TokenValueOf<NumberWithUnitToken>{}, NumberWithUnit{value, unit});
}

OperatorResult Error(const ExpressionMessage& message) {
  return OperatorResult::FromError(ExpressionMessageText(message));
}

// -0.0 compares equal to 0.0, so both count as zero, and so does NaN.
bool IsZeroDivisor(double value) { return value == 0.0 || std::isnan(value); }

// NoUnit gives an empty text, so a mismatch message has a gap where that operand's unit would
// stand.
WideString UnitNameText(UnitCode unit) {
  const char16* name = UnitNameOf(unit);
  return WideString(name);
}

// The sum or difference of two numbers with units, the units merged as AddNumbersWithUnits
// describes.
OperatorResult MergeUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs, UnitCode defaultUnit,
                          bool subtract) {
  // Working copies: the default unit may replace them, while lhs.unit and rhs.unit stay as given
  // for the error text.
  UnitCode left = lhs.unit;
  UnitCode right = rhs.unit;
  // The default applies only when exactly one side lacks a unit. With a centimetre default, 2 + 3
  // m reads the 2 as 2 cm, turns 3 m into 300 cm and gives 302 cm.
  if (left == NoUnit && right != NoUnit) {
    left = defaultUnit;
  } else if (left != NoUnit && right == NoUnit) {
    right = defaultUnit;
  }
  // Checked after the default is filled in, so 3 m + 2 with a kilogram default fails here. A side
  // still without a unit passes and takes the other's.
  if (left != NoUnit && right != NoUnit && UnitKindOf(left) != UnitKindOf(right)) {
    // The arguments name the units the operands carried, the right one first.
    const WideString names[2] = {UnitNameText(rhs.unit), UnitNameText(lhs.unit)};
    return OperatorResult::FromError(
        ExpressionMessageText(subtract ? msg::kSubtractMismatch : msg::kAddMismatch, names, 2));
  }
  // The left unit, given or defaulted, decides the result's unit: 1 km + 500 m gives 1.5 km.
  if (left != NoUnit) {
    const double converted = ConvertUnits(rhs.value, right, left);
    return WithUnit(subtract ? lhs.value - converted : lhs.value + converted, left);
  }
  // The left side has no unit here. If the right has one, 2 + 3 m gives 5 m; if neither has, the
  // result has none. In a difference lhs is still the number subtracted from.
  const double converted = ConvertUnits(lhs.value, NoUnit, right);
  return WithUnit(subtract ? converted - rhs.value : converted + rhs.value, right);
}

}  // namespace

OperatorResult AddNumbers(double lhs, double rhs) { return Number(lhs + rhs); }
OperatorResult SubtractNumbers(double lhs, double rhs) { return Number(lhs - rhs); }
OperatorResult MultiplyNumbers(double lhs, double rhs) { return Number(lhs * rhs); }

OperatorResult DivideNumbers(double lhs, double rhs) {
  if (IsZeroDivisor(rhs)) return Error(msg::kDivisionByZero);
  return Number(lhs / rhs);
}

OperatorResult ModuloNumbers(double lhs, double rhs) {
  // The remainder is taken in single precision, so a divisor that is zero as a float is zero.
  const float divisor = static_cast<float>(rhs);
  // Both tests are needed: NaN never equals 0.0f, and 1e-50 is nonzero as a double but becomes
  // 0.0f.
  if (IsZeroDivisor(rhs) || divisor == 0.0f) return Error(msg::kModuloByZero);
  return Number(FloatModulo(static_cast<float>(lhs), divisor));
}

OperatorResult PowerNumbers(double lhs, double rhs) {
  // Two float arguments choose the float overload of std::pow; the result is then widened to
  // double.
  return Number(std::pow(static_cast<float>(lhs), static_cast<float>(rhs)));
}

OperatorResult NegateNumber(double value) { return Number(-value); }

OperatorResult SquareRootNumber(double value) {
  // A negative value gives NaN, returned as a value and not as an error.
  return Number(std::sqrt(static_cast<float>(value)));
}

OperatorResult UnaryPlusNumber(double value) { return Number(value); }

OperatorResult AddNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs,
                                   UnitCode defaultUnit) {
  return MergeUnits(lhs, rhs, defaultUnit, false);
}

OperatorResult SubtractNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs,
                                        UnitCode defaultUnit) {
  return MergeUnits(lhs, rhs, defaultUnit, true);
}

OperatorResult MultiplyNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs) {
  // Two units of one kind are refused as well, such as 2 m * 3 cm.
  if (lhs.unit != NoUnit && rhs.unit != NoUnit) return Error(msg::kMultiplyUnits);
  return WithUnit(lhs.value * rhs.value, lhs.unit != NoUnit ? lhs.unit : rhs.unit);
}

OperatorResult DivideNumbersWithUnits(const NumberWithUnit& lhs, const NumberWithUnit& rhs) {
  // Tested before the zero check, so 6 m / 0 m reports the unit, not the zero.
  if (rhs.unit != NoUnit) return Error(msg::kDivideByUnit);
  if (IsZeroDivisor(rhs.value)) return Error(msg::kUnitDivisionByZero);
  return WithUnit(lhs.value / rhs.value, lhs.unit);
}

OperatorResult NegateNumberWithUnit(const NumberWithUnit& value) {
  return WithUnit(-value.value, value.unit);
}

OperatorResult UnaryPlusNumberWithUnit(const NumberWithUnit& value) {
  return WithUnit(value.value, value.unit);
}

}  // namespace keel
