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

// A postfix entry that names its token, by its index in the converted tokens, instead of
// holding its value; a marker names its operator's token. link is -1 but on markers.
struct PostfixStep {
  int32 token;
  PostfixEntryKind kind;
  int32 link;
};
using PostfixSteps = GrowableArray<PostfixStep, kInlinePostfixEntries>;

// Brackets nested deeper than this are refused, so that no text can exhaust the stack.
inline constexpr int32 kMaxBracketDepth = 64;

// Converts the tokens (taken over and destroyed) into postfix order. Prefix and postfix
// operators bind tighter than every binary operator; binary operators of one precedence group
// by their associativity. An operator where an operand belongs, an operand right after an
// operand, an unbalanced bracket, a missing operand and too deep a nesting are errors.
PostfixResult ConvertToPostfix(ExpressionTokenArray&& tokens, const ExpressionSyntaxTables& syntax);
PostfixResult ConvertToPostfix(ExpressionTokenBuffer&& tokens, const ExpressionSyntaxTables& syntax);
// The same conversion into steps that name the tokens by their index instead of holding
// their values (the caller's steps are emptied first; the tokens are not changed), for an
// evaluation that reads the tokens where they are. Gives the error text of a text that does
// not convert.
std::optional<WideString> ConvertTokensToPostfix(const ExpressionToken* tokens, int32 count,
                                                 const ExpressionSyntaxTables& syntax, PostfixSteps& out);

// Evaluates the entries in order with the handlers of the tables, passing context to them.
// At a marker the short-circuit check of (operator, left operand type) may finish the
// operator with its left operand alone. A missing handler or operand is an error, and a
// handler's error is passed on. A missing handler's error quotes the operator and operand
// texts, so the text the entries were compiled from must still exist.
OperatorResult EvaluatePostfix(PostfixList&& entries, const ExpressionOperatorTables& operators,
                               void* context);
// The same over steps of the tokens (whose values the evaluation may take; they stay the
// caller's to destroy).
OperatorResult EvaluatePostfixSteps(ExpressionToken* tokens, const PostfixSteps& steps,
                                    const ExpressionOperatorTables& operators, void* context);

}  // namespace keel
