// Operator keys and the grammar tables of the evaluators.
#include "keel/expressions/operator_tables.h"

#include "keel/base/check.h"
#include "keel/containers/key_rules.h"
#include "keel/expressions/syntax_tables.h"
#include "keel/expressions/tokens/expression_messages.h"

namespace keel {

namespace {

// The source text of a token; a token without text (a value made by the caller) gives none.
WideString TextOf(const ExpressionToken& token) {
  const TokenTextRange& range = token.range;
  // The null test comes first, and an empty or reversed range also gives an empty text, so a
  // length of zero or less never reaches the constructor below.
  if (range.start == nullptr || range.end <= range.start) return WideString();
  return WideString(range.start, range.Length());
}

// Shared by prefix and postfix operators, which differ only in map, key layout and message.
// keyHash must be the hash of key, otherwise a registered handler is not found.
OperatorResult DispatchUnary(const OperatorHandlerMap<UnaryOperatorHandler>& handlers, const OperatorKey& key,
                             uint32 keyHash, const ExpressionMessage& missing, const ExpressionToken& op,
                             const ExpressionToken& operand, void* context) {
  if (const UnaryOperatorHandler* handler = handlers.FindByHash(keyHash, key)) {
    return handler->Invoke(operand.value, context);
  }
  // The texts are built only after a failed lookup, so a successful dispatch pays nothing for
  // them. The operator comes first in the arguments, then its operand.
  const WideString args[2] = {TextOf(op), TextOf(operand)};
  return OperatorResult::FromError(ExpressionMessageText(missing, args, 2));
}

}  // namespace

uint32 OperatorKeyHash(const OperatorKey& key) {
  // Must agree with the hashes the dispatch functions combine from TypeHash and
  // EmptyTokenTypeIdHash; the order of the three ids matters in both.
  return OperatorKeyHashOf(key.ids[0].Hash(), key.ids[1].Hash(), key.ids[2].Hash());
}

// The lookups hash their keys from the hashes the token values keep.
OperatorResult DispatchPrefixOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                      const ExpressionToken& operand, void* context) {
  const uint32 keyHash =
      OperatorKeyHashOf(op.value.TypeHash(), EmptyTokenTypeIdHash(), operand.value.TypeHash());
  // The empty id holds the middle slot here and the last slot for postfix, in the same order as in
  // the hash above and in AddPrefixHandler.
  return DispatchUnary(tables.prefixHandlers, OperatorKey{{op.value.Type(), kEmptyTokenTypeId, operand.value.Type()}},
                       keyHash, expression_messages::kPrefixNotApplicable, op, operand, context);
}

OperatorResult DispatchPostfixOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                       const ExpressionToken& operand, void* context) {
  const uint32 keyHash =
      OperatorKeyHashOf(op.value.TypeHash(), operand.value.TypeHash(), EmptyTokenTypeIdHash());
  return DispatchUnary(tables.postfixHandlers, OperatorKey{{op.value.Type(), operand.value.Type(), kEmptyTokenTypeId}},
                       keyHash, expression_messages::kPostfixNotApplicable, op, operand, context);
}

OperatorResult DispatchBinaryOperator(const ExpressionOperatorTables& tables, const ExpressionToken& op,
                                      const ExpressionToken& lhs, const ExpressionToken& rhs, void* context) {
  // The types are matched exactly and in order: a handler for {op, A, B} does not serve {op, B,
  // A}, which needs its own registration.
  const OperatorKey key = {{op.value.Type(), lhs.value.Type(), rhs.value.Type()}};
  const uint32 keyHash = OperatorKeyHashOf(op.value.TypeHash(), lhs.value.TypeHash(), rhs.value.TypeHash());
  if (const BinaryOperatorHandler* handler = tables.binaryHandlers.FindByHash(keyHash, key)) {
    return handler->Invoke(lhs.value, rhs.value, context);
  }
  // An operand that is itself a result carries the range it was made from, so in 1 + 2 + x a
  // failure of the second operator quotes the whole stretch 1 + 2 as its left operand.
  const WideString args[3] = {TextOf(op), TextOf(lhs), TextOf(rhs)};
  return OperatorResult::FromError(ExpressionMessageText(expression_messages::kBinaryNotApplicable, args, 3));
}

bool CheckTokenPair(const ExpressionOperatorTables& tables, const ExpressionToken& op, const ExpressionToken& lhs,
                    void* context) {
  // The right operand has no part in the key, because the evaluator asks at the marker, before
  // that operand is evaluated.
  const uint32 keyHash =
      OperatorKeyHashOf(op.value.TypeHash(), lhs.value.TypeHash(), EmptyTokenTypeIdHash());
  const ShortCircuitCheck* check = tables.shortCircuitChecks.FindByHash(
      keyHash, OperatorKey{{op.value.Type(), lhs.value.Type(), kEmptyTokenTypeId}});
  // On true the evaluator jumps past the operator and keeps the left operand as the result; on
  // false it goes on to the right operand.
  return check != nullptr && check->Invoke(lhs.value, context);
}

void ExpressionSyntaxTables::AddBinaryOperator(const ExprTokenTypeId* op, int32 precedence,
                                               int32 leftAssociative, uint8 emitsMarker) {
  for (const auto& entry : binaryOperators) {
    // The conversion decides by the arriving operator's associativity whether one of equal
    // precedence leaves the stack. With a left and a right operator both at 5, the grouping would
    // depend on which came second, so a level must agree. Registering an operator again at its old
    // precedence is held to this too.
    KEEL_CHECKF(entry.value.precedence != precedence || entry.value.leftAssociative == leftAssociative,
                "binary operators of precedence %d differ in associativity", precedence);
  }
  binaryOperators.Add(*op, BinaryOperatorInfo{precedence, leftAssociative, emitsMarker});
}

bool ExpressionSyntaxTables::IsClosingBracket(const ExprTokenTypeId& type) const {
  // The table is keyed by the opening bracket and the closing one is the value, so it takes a walk
  // instead of a lookup.
  for (const auto& pair : brackets) {
    if (pair.value == type) return true;
  }
  return false;
}

}  // namespace keel
