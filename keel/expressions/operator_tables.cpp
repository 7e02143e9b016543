// Operator keys and the grammar tables of the evaluators.
#include "keel/expressions/operator_tables.h"

#include "keel/base/check.h"
#include "keel/containers/key_rules.h"
#include "keel/expressions/syntax_tables.h"

namespace keel {

uint32 OperatorKeyHash(const OperatorKey& key) {
  const uint32 c = MixHashPair(key.ids[0].Hash(), key.ids[1].Hash());
  return MixHashPair(key.ids[2].Hash(), c);
}

void ExpressionSyntaxTables::AddBinaryOperator(const ExprTokenTypeId* op, int32 precedence,
                                               int32 leftAssociative, uint8 emitsMarker) {
  for (const auto& entry : binaryOperators) {
    KEEL_CHECKF(entry.value.precedence != precedence || entry.value.leftAssociative == leftAssociative,
                "binary operators of precedence %d differ in associativity", precedence);
  }
  binaryOperators.Add(*op, BinaryOperatorInfo{precedence, leftAssociative, emitsMarker});
}

bool ExpressionSyntaxTables::IsClosingBracket(const ExprTokenTypeId& type) const {
  for (const auto& pair : brackets) {
    if (pair.value == type) return true;
  }
  return false;
}

}  // namespace keel
