// Postfix order: the conversion of a token list into postfix entries by precedence and
// associativity, one level per bracket pair, and the evaluation of a postfix list with an
// evaluator's operator handlers.
#pragma once

#include <optional>
#include <utility>

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/expressions/tokens/expression_result.h"
#include "keel/expressions/tokens/keyed_callable.h"
#include "keel/expressions/operator_tables.h"
#include "keel/expressions/syntax_tables.h"
#include "keel/expressions/tokens/token_list.h"

namespace keel {

enum class PostfixEntryKind : int32 {
  kOperand = 0,
  kPrefixOperator = 1,
  kPostfixOperator = 2,
  kBinaryOperator = 3,
  // Placed after the left operand of a short-circuiting operator; its link is the index of the
  // operator's own entry, where evaluation resumes when the left operand decides the result.
  kMarker = 4,
};

// A token in postfix order: an operator entry is the token the operator dispatch is given.
struct PostfixEntry : ExpressionToken {
  // Member by member: a braced record of this size would be cleared whole before it is filled.
  PostfixEntry(KeyedCallable&& entryValue, const TokenTextRange& entryRange, PostfixEntryKind entryKind)
      : ExpressionToken{std::move(entryValue), entryRange}, kind(entryKind) {}

  PostfixEntryKind kind;
  std::optional<int32> link;
};

// A short text's entries stay inside the list, without a heap block.
inline constexpr int32 kInlinePostfixEntries = 8;
using PostfixList = GrowableArray<PostfixEntry, kInlinePostfixEntries>;
using PostfixResult = ValueOrError<PostfixList>;

// Brackets nested deeper than this are refused, so that no text can exhaust the stack.
inline constexpr int32 kMaxBracketDepth = 64;

// Converts the tokens (taken over and destroyed) into postfix order. Prefix and postfix
// operators bind tighter than every binary operator; binary operators of one precedence group
// by their associativity. An operator where an operand belongs, an operand right after an
// operand, an unbalanced bracket, a missing operand and too deep a nesting are errors.
PostfixResult ConvertToPostfix(ExpressionTokenArray&& tokens, const ExpressionSyntaxTables& syntax);
PostfixResult ConvertToPostfix(ExpressionTokenBuffer&& tokens, const ExpressionSyntaxTables& syntax);
// The same conversion of count tokens into the caller's list (emptied first), which keeps a
// short text's entries where the evaluation reads them; the tokens are left moved from. Gives
// the error text of a text that does not convert.
std::optional<WideString> ConvertTokensToPostfix(ExpressionToken* tokens, int32 count,
                                                 const ExpressionSyntaxTables& syntax, PostfixList& out);

// Evaluates the entries in order with the handlers of the tables, passing context to them.
// At a marker the short-circuit check of (operator, left operand type) may finish the
// operator with its left operand alone. A missing handler or operand is an error, and a
// handler's error is passed on. A missing handler's error quotes the operator and operand
// texts, so the text the entries were compiled from must still exist.
OperatorResult EvaluatePostfix(PostfixList&& entries, const ExpressionOperatorTables& operators,
                               void* context);

}  // namespace keel
