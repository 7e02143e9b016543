// Fuzz target of the expression evaluators: any text evaluates to a value or an error text,
// never a crash, a hang, a leak or a failed check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/expression_test_evaluators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  if (size > (1u << 16)) return 0;
  static const NumericExpressionEvaluator numeric;
  static const UnitExpressionEvaluator withUnits(units::Centimetre);

  // The bytes as UTF-16 units, and each byte widened to one unit so that short ASCII inputs
  // reach the grammar quickly.
  std::vector<char16> wide(size / 2 + 1, 0);
  std::memcpy(wide.data(), data, (size / 2) * 2);
  std::vector<char16> widened(size + 1, 0);
  for (size_t i = 0; i < size; ++i) widened[i] = data[i];

  for (const char16* text : {static_cast<const char16*>(wide.data()), static_cast<const char16*>(widened.data())}) {
    const NumberOrError number = EvaluateNumberExpression(numeric, text, 1.5);
    if (!number.IsValue() && number.Error().IsEmpty()) __builtin_trap();
    const NumberWithUnit current = {2.0, units::Metre};
    const NumberWithUnitOrError withUnit = EvaluateNumberWithUnitExpression(withUnits, text, current);
    if (!withUnit.IsValue() && withUnit.Error().IsEmpty()) __builtin_trap();
    int32 calls = 0;
    const BoolOrError logic = EvaluateShortCircuitTest(text, &calls);
    if (!logic.IsValue() && logic.Error().IsEmpty()) __builtin_trap();
  }
  return 0;
}
