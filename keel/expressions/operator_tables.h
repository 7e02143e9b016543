// ExpressionOperatorTables: the handlers of an evaluator's operators, found by the operator
// and the types of its operands, the short-circuit checks of its logical operators, and the
// four lookups that apply them to tokens.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/key_rules.h"
#include "keel/expressions/tokens/expression_result.h"
#include "keel/expressions/tokens/keyed_callable.h"
#include "keel/expressions/tokens/token_list.h"
#include "keel/expressions/tokens/token_type_id.h"

namespace keel {

// The key of a handler: the operator's type and its operand types, the empty id where there
// is no operand ({operator, empty, operand} for prefix, {operator, operand, empty} for
// postfix, {operator, left, right} for binary operators).
struct OperatorKey {
  ExprTokenTypeId ids[3];

  uint32 Hash() const;
  // Equal when all three ids are. Also met as OperatorKeyEquals.
  friend bool operator==(const OperatorKey& a, const OperatorKey& b) {
    return a.ids[0] == b.ids[0] && a.ids[1] == b.ids[1] && a.ids[2] == b.ids[2];
  }
};

// The lookup2 mix of the three ids' hashes: Mix(h2, Mix(h0, h1)).
uint32 OperatorKeyHash(const OperatorKey& key);
// The same from the ids' hashes, as token values keep them.
inline uint32 OperatorKeyHashOf(uint32 h0, uint32 h1, uint32 h2) {
  return MixHashPair(h2, MixHashPair(h0, h1));
}

inline uint32 OperatorKey::Hash() const { return OperatorKeyHash(*this); }

// What an operator handler gives: a new token value, or an error text.
using OperatorResult = ValueOrError<KeyedCallable>;

// Handlers receive their operands and the evaluation's context word (null for the evaluators
// of this library). The operator maps call a handler only with operands of the types in its key.
using UnaryOperatorHandler = BoundFunction<OperatorResult(const KeyedCallable& operand, void* context)>;
using BinaryOperatorHandler =
    BoundFunction<OperatorResult(const KeyedCallable& lhs, const KeyedCallable& rhs, void* context)>;
// Answers whether the left operand alone decides the result of a short-circuiting operator.
using ShortCircuitCheck = BoundFunction<bool(const KeyedCallable& lhs, void* context)>;

template <typename Handler>
using OperatorHandlerMap = HashMap<OperatorKey, Handler>;

// A later registration for the same key replaces the earlier handler.
struct ExpressionOperatorTables {
  OperatorHandlerMap<UnaryOperatorHandler> prefixHandlers;
  OperatorHandlerMap<UnaryOperatorHandler> postfixHandlers;
  OperatorHandlerMap<BinaryOperatorHandler> binaryHandlers;
  OperatorHandlerMap<ShortCircuitCheck> shortCircuitChecks;

  void AddPrefixHandler(const ExprTokenTypeId* op, const ExprTokenTypeId* operand,
                        UnaryOperatorHandler handler) {
    prefixHandlers.Add(OperatorKey{{*op, kEmptyTokenTypeId, *operand}}, std::move(handler));
  }
  void AddPostfixHandler(const ExprTokenTypeId* op, const ExprTokenTypeId* operand,
                         UnaryOperatorHandler handler) {
    postfixHandlers.Add(OperatorKey{{*op, *operand, kEmptyTokenTypeId}}, std::move(handler));
  }
  void AddBinaryHandler(const ExprTokenTypeId* op, const ExprTokenTypeId* lhs,
                        const ExprTokenTypeId* rhs, BinaryOperatorHandler handler) {
    binaryHandlers.Add(OperatorKey{{*op, *lhs, *rhs}}, std::move(handler));
  }
  void AddShortCircuitCheck(const ExprTokenTypeId* op, const ExprTokenTypeId* lhs,
                            ShortCircuitCheck check) {
    shortCircuitChecks.Add(OperatorKey{{*op, *lhs, kEmptyTokenTypeId}}, std::move(check));
  }
};

// The lookups by the tokens' types. Without a handler for the types, an operator gives an
// error text that quotes the source texts of the operator and its operands (a token made by
// the caller, without text, quotes nothing), so that text must still exist.
OperatorResult DispatchPrefixOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                      const ExpressionToken& operand, void* context);
OperatorResult DispatchPostfixOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                       const ExpressionToken& operand, void* context);
OperatorResult DispatchBinaryOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                      const ExpressionToken& lhs, const ExpressionToken& rhs, void* context);
// The short-circuit check of (op, lhs): whether the left operand alone decides the result;
// false when the types have no check.
bool CheckTokenPair(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                    const ExpressionToken& lhs, void* context);

}  // namespace keel
