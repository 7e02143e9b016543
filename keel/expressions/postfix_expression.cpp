// Postfix conversion by operator precedence and the evaluation of postfix lists.
#include "keel/expressions/postfix_expression.h"

#include <functional>
#include <utility>

#include "keel/base/check.h"
#include "keel/expressions/tokens/expression_messages.h"

namespace keel {

namespace msg = expression_messages;

namespace {

// An operator waiting on the conversion's stack: its token and what its step will be.
struct OperatorStackEntry {
  int32 token;
  PostfixEntryKind kind;
  int32 precedence;
  int32 markerIndex;  // output index of the operator's marker, or -1
};

// A short text's operators and values stay inside the stacks, without a heap block.
constexpr int32 kInlineStackEntries = 8;
using OperatorStack = GrowableArray<OperatorStackEntry, kInlineStackEntries>;

WideString PositionOf(const TokenTextRange& range) {
  WideString text;
  text.AppendInt(range.tag[1] + 1);
  return text;
}

WideString ErrorAt(const ExpressionMessage& message, const TokenTextRange& range) {
  const WideString position = PositionOf(range);
  return ExpressionMessageText(message, &position, 1);
}

// The text from the first range's start to the second's end: what an operator's result was
// made from. Ranges of one text only; a rewritten current value shares its operator's range.
TokenTextRange Spanning(const TokenTextRange& first, const TokenTextRange& second) {
  const std::less<const char16*> less;
  if (first.start == nullptr) return second;
  if (second.start == nullptr) return first;
  TokenTextRange out = first;
  if (less(second.start, out.start)) {
    out.start = second.start;
    out.tag[1] = second.tag[1];
  }
  if (less(out.end, second.end)) out.end = second.end;
  return out;
}

// The conversion names each token by its index and leaves the values where they are: the
// evaluation of a text reads its tokens in place, and a postfix list takes them over once.
class PostfixConverter {
 public:
  PostfixConverter(const ExpressionToken* tokens, int32 count, const ExpressionSyntaxTables& syntax,
                   PostfixSteps& output)
      : tokens_(tokens), count_(count), syntax_(syntax), output_(output) {
    output_.Reset(count);
    // Every token is checked against the closing brackets: their few ids are gathered once,
    // so that the check compares ids instead of walking the bracket table per token.
    for (const auto& pair : syntax.brackets) new (closingBrackets_) ExprTokenTypeId(pair.value);
  }

  // One bracket level: returns an error text, or nothing with the index on the closing
  // bracket (or at the end of the input for the outermost level).
  std::optional<WideString> ConvertLevel(const ExpressionToken* opening,
                                         const ExprTokenTypeId* expectedClosing, int32 depth) {
    OperatorStack stack;
    // Only the outer level reserves for every remaining token: with each bracket level doing
    // so, a deeply nested text would reserve depth times the whole text.
    if (depth == 0) stack.Reset(count_ - index_);
    bool afterOperand = false;
    while (index_ < count_) {
      const ExpressionToken& token = tokens_[index_];
      const ExprTokenTypeId& type = token.value.Type();
      // A type that no table holds is an operand wherever it stands: the last one met is
      // remembered, so that a text's further numbers are placed without the lookups.
      if (hasOperandType_ && type == operandType_) {
        if (afterOperand) return ErrorAt(msg::kOperatorExpected, token.range);
        Append(index_, PostfixEntryKind::kOperand);
        afterOperand = true;
        ++index_;
        continue;
      }
      // Every table is keyed by the type with the same rules: its hash, which the value keeps,
      // serves all of them.
      const uint32 hash = token.value.TypeHash();
      if (const ExprTokenTypeId* closing = syntax_.brackets.FindByHash(hash, type)) {
        if (afterOperand) return ErrorAt(msg::kOperatorExpected, token.range);
        if (depth >= kMaxBracketDepth) return ErrorAt(msg::kNestedTooDeep, token.range);
        const ExprTokenTypeId expected = *closing;
        ++index_;
        if (std::optional<WideString> error = ConvertLevel(&token, &expected, depth + 1)) return error;
        afterOperand = true;
        ++index_;
        continue;
      }
      if (expectedClosing != nullptr && type == *expectedClosing) {
        if (!afterOperand) return ErrorAt(msg::kOperandExpected, token.range);
        PopAll(stack);
        return std::nullopt;
      }
      if (IsClosingBracket(type)) return ErrorAt(msg::kUnmatchedClose, token.range);
      if (!afterOperand) {
        if (syntax_.prefixOperators.ContainsByHash(hash, type)) {
          Push(stack, PostfixEntryKind::kPrefixOperator, 0, -1);
        } else if (syntax_.binaryOperators.FindByHash(hash, type) != nullptr) {
          return ErrorAt(msg::kOperandExpected, token.range);
        } else if (syntax_.postfixOperators.ContainsByHash(hash, type)) {
          afterOperand = true;
          PushPostfix(stack);
        } else {
          Append(index_, PostfixEntryKind::kOperand);
          afterOperand = true;
          operandType_ = type;
          hasOperandType_ = true;
        }
      } else if (syntax_.postfixOperators.ContainsByHash(hash, type)) {
        PushPostfix(stack);
      } else if (const BinaryOperatorInfo* info = syntax_.binaryOperators.FindByHash(hash, type)) {
        const bool left = info->leftAssociative == 1;
        while (stack.Count() > 0) {
          const int32 top = stack[stack.Count() - 1].precedence;
          if (left ? top > info->precedence : top >= info->precedence) break;
          PopToOutput(stack);
        }
        int32 markerIndex = -1;
        if (info->emitsMarker == 1) {
          markerIndex = output_.Count();
          Append(index_, PostfixEntryKind::kMarker);
        }
        Push(stack, PostfixEntryKind::kBinaryOperator, info->precedence, markerIndex);
        afterOperand = false;
      } else {
        return ErrorAt(msg::kOperatorExpected, token.range);
      }
      ++index_;
    }
    if (opening != nullptr) return ErrorAt(msg::kMissingClose, opening->range);
    if (!afterOperand) return ExpressionMessageText(msg::kIncomplete);
    PopAll(stack);
    return std::nullopt;
  }

 private:
  bool IsClosingBracket(const ExprTokenTypeId& type) const {
    for (const ExprTokenTypeId& closing : closingBrackets_) {
      if (closing == type) return true;
    }
    return false;
  }

  // Steps and stack entries are written in place: a record built aside and copied in would be
  // read back whole right after its fields were stored one by one, which stalls the load.
  void Append(int32 token, PostfixEntryKind kind) { new (output_) PostfixStep{token, kind, -1}; }

  // The operator is the current token.
  void Push(OperatorStack& stack, PostfixEntryKind kind, int32 precedence, int32 markerIndex) {
    new (stack) OperatorStackEntry{index_, kind, precedence, markerIndex};
  }

  // A postfix operator first takes the prefix operators of its operand off the stack.
  void PushPostfix(OperatorStack& stack) {
    while (stack.Count() > 0 && stack[stack.Count() - 1].precedence <= 0) PopToOutput(stack);
    Push(stack, PostfixEntryKind::kPostfixOperator, 0, -1);
  }

  void PopToOutput(OperatorStack& stack) {
    const OperatorStackEntry top = stack[stack.Count() - 1];
    stack.RemoveAt(stack.Count() - 1, 1, false);
    const int32 appended = output_.Count();
    Append(top.token, top.kind);
    if (top.markerIndex != -1) output_[top.markerIndex].link = appended;
  }

  void PopAll(OperatorStack& stack) {
    while (stack.Count() > 0) PopToOutput(stack);
  }

  const ExpressionToken* const tokens_;
  const int32 count_;
  const ExpressionSyntaxTables& syntax_;
  PostfixSteps& output_;
  GrowableArray<ExprTokenTypeId, 4> closingBrackets_;
  ExprTokenTypeId operandType_ = kEmptyTokenTypeId;  // found in no table, while hasOperandType_
  bool hasOperandType_ = false;
  int32 index_ = 0;
};

// A postfix list takes the tokens' values in the steps' order; a marker gets a copy of its
// operator's value, which its operator's entry, coming later, takes.
PostfixResult Convert(ExpressionToken* tokens, int32 count, const ExpressionSyntaxTables& syntax) {
  PostfixSteps steps;
  if (std::optional<WideString> error = ConvertTokensToPostfix(tokens, count, syntax, steps)) {
    return PostfixResult::FromError(std::move(*error));
  }
  PostfixList output;
  output.Reset(steps.Count());
  for (const PostfixStep& step : steps) {
    ExpressionToken& token = tokens[step.token];
    PostfixEntry* entry = new (output) PostfixEntry(
        step.kind == PostfixEntryKind::kMarker ? token.value.Copy() : std::move(token.value), token.range, step.kind);
    if (step.link != -1) entry->link = step.link;
  }
  return PostfixResult(std::move(output));
}

// The evaluation over a postfix list, whose entries are their tokens, and over steps, which
// name tokens of the converted array: the two views of one walk.
struct ListEntries {
  PostfixList& list;
  int32 Count() const { return list.Count(); }
  ExpressionToken& Token(int32 i) const { return list[i]; }
  PostfixEntryKind Kind(int32 i) const { return list[i].kind; }
  int32 Link(int32 i) const { return list[i].link.has_value() ? *list[i].link : -1; }
};

struct StepEntries {
  ExpressionToken* tokens;
  const PostfixSteps& steps;
  int32 Count() const { return steps.Count(); }
  ExpressionToken& Token(int32 i) const { return tokens[steps[i].token]; }
  PostfixEntryKind Kind(int32 i) const { return steps[i].kind; }
  int32 Link(int32 i) const { return steps[i].link; }
};

template <typename Entries>
OperatorResult Evaluate(const Entries& entries, const ExpressionOperatorTables& operators, void* context) {
  const int32 count = entries.Count();
  // The stack holds the tokens it stands for where they are: an operand in its entry, an
  // operator's result (with the stretch of text it was made from, for the error that names
  // it) in results. Neither array grows past the entry count, so no token moves under it.
  GrowableArray<ExpressionToken*, kInlineStackEntries> values;
  values.Reset(count);
  GrowableArray<ExpressionToken, kInlineStackEntries> results;
  results.Reset(count);
  auto pop = [&values] {
    ExpressionToken* top = values[values.Count() - 1];
    values.RemoveAt(values.Count() - 1, 1, false);
    return top;
  };
  auto pushResult = [&](OperatorResult& result, const TokenTextRange& range) {
    ExpressionToken* token = new (results) ExpressionToken{std::move(result.Value()), range};
    values.Add(token);
  };
  for (int32 i = 0; i < count; ++i) {
    ExpressionToken& entry = entries.Token(i);
    const PostfixEntryKind kind = entries.Kind(i);
    switch (kind) {
      case PostfixEntryKind::kOperand:
        values.Add(&entry);
        break;
      case PostfixEntryKind::kPrefixOperator:
      case PostfixEntryKind::kPostfixOperator: {
        if (values.Count() < 1) return OperatorResult::FromError(ErrorAt(msg::kOperandExpected, entry.range));
        const ExpressionToken& operand = *pop();
        OperatorResult result = kind == PostfixEntryKind::kPrefixOperator
                                    ? DispatchPrefixOperator(operators, entry, operand, context)
                                    : DispatchPostfixOperator(operators, entry, operand, context);
        if (!result.IsValue()) return result;
        pushResult(result, Spanning(entry.range, operand.range));
        break;
      }
      case PostfixEntryKind::kBinaryOperator: {
        if (values.Count() < 2) return OperatorResult::FromError(ErrorAt(msg::kOperandExpected, entry.range));
        const ExpressionToken& rhs = *pop();
        const ExpressionToken& lhs = *pop();
        OperatorResult result = DispatchBinaryOperator(operators, entry, lhs, rhs, context);
        if (!result.IsValue()) return result;
        pushResult(result, Spanning(lhs.range, rhs.range));
        break;
      }
      case PostfixEntryKind::kMarker: {
        if (values.Count() < 1) return OperatorResult::FromError(ErrorAt(msg::kOperandExpected, entry.range));
        if (CheckTokenPair(operators, entry, *values[values.Count() - 1], context)) {
          const int32 link = entries.Link(i);
          KEEL_CHECK_MSG(link > i && link < count, "a short-circuit marker without its operator");
          i = link;  // the left operand stays as the operator's result
        }
        break;
      }
    }
  }
  if (values.Count() != 1) return OperatorResult::FromError(ExpressionMessageText(msg::kIncomplete));
  return OperatorResult(std::move(pop()->value));
}

}  // namespace

std::optional<WideString> ConvertTokensToPostfix(const ExpressionToken* tokens, int32 count,
                                                 const ExpressionSyntaxTables& syntax, PostfixSteps& out) {
  PostfixConverter converter(tokens, count, syntax, out);
  return converter.ConvertLevel(nullptr, nullptr, 0);
}

// The tokens are converted where they are, and destroyed afterwards (what their values still
// hold after a failed conversion too).
PostfixResult ConvertToPostfix(ExpressionTokenArray&& tokens, const ExpressionSyntaxTables& syntax) {
  PostfixResult result = Convert(tokens.Data(), tokens.Count(), syntax);
  tokens.Clear();
  return result;
}

PostfixResult ConvertToPostfix(ExpressionTokenBuffer&& tokens, const ExpressionSyntaxTables& syntax) {
  PostfixResult result = Convert(tokens.Data(), tokens.Count(), syntax);
  tokens.Reset();  // the storage goes with the list that holds it
  return result;
}

OperatorResult EvaluatePostfix(PostfixList&& entries, const ExpressionOperatorTables& operators,
                               void* context) {
  // The entries are read where they are; whatever they still hold goes when this returns.
  struct ResetOnReturn {
    PostfixList& list;
    ~ResetOnReturn() { list.Reset(); }
  } const reset{entries};
  return Evaluate(ListEntries{entries}, operators, context);
}

OperatorResult EvaluatePostfixSteps(ExpressionToken* tokens, const PostfixSteps& steps,
                                    const ExpressionOperatorTables& operators, void* context) {
  return Evaluate(StepEntries{tokens, steps}, operators, context);
}

}  // namespace keel
