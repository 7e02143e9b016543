// ExpressionSyntaxTables: what the postfix conversion knows of an evaluator's grammar - its
// brackets, its prefix and postfix operators and its binary operators with their precedence.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/expressions/tokens/token_type_id.h"

namespace keel {

struct BinaryOperatorInfo {
  int32 precedence;       // a smaller value binds tighter
  int32 leftAssociative;  // 1: operators of this precedence group to the left; else to the right
  uint8 emitsMarker;      // 1: the operator short-circuits (see postfix_expression.h)
};

// Adding a key that is present replaces its value; adding an id a set holds changes nothing.
struct ExpressionSyntaxTables {
  HashMap<ExprTokenTypeId, ExprTokenTypeId> brackets;  // opening type -> closing type
  HashSet<ExprTokenTypeId> prefixOperators;
  HashSet<ExprTokenTypeId> postfixOperators;
  HashMap<ExprTokenTypeId, BinaryOperatorInfo> binaryOperators;

  void AddBracketPair(const ExprTokenTypeId* opening, const ExprTokenTypeId* closing) {
    brackets.Add(*opening, *closing);
  }
  void AddPrefixOperator(const ExprTokenTypeId* op) { prefixOperators.Add(*op); }
  void AddPostfixOperator(const ExprTokenTypeId* op) { postfixOperators.Add(*op); }
  // All binary operators of one precedence must share their associativity: defining one that
  // differs is a checked error.
  void AddBinaryOperator(const ExprTokenTypeId* op, int32 precedence, int32 leftAssociative,
                         uint8 emitsMarker);

  // Whether the type closes one of the bracket pairs.
  bool IsClosingBracket(const ExprTokenTypeId& type) const;
};

}  // namespace keel
