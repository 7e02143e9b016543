// The self-tests' evaluators exercise what the library's own evaluators do not: postfix
// operators, short-circuit markers and operator tables assembled by a caller.
#include "keel/expressions/expression_test_evaluators.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/expression_testing.h"
#include "keel/expressions/expression_tokens.h"

namespace keel {
namespace {

// Follows expression text through tokenizing, conversion to postfix order and evaluation, and
// checks what the stages hand on. The helper here compiles a text with an evaluator, passes a
// compile error on as the result, and otherwise evaluates with that evaluator's handlers and the
// given context. Other tests start further along: they build token arrays by hand for the
// conversion, or call the dispatch functions directly. Counters reach the code in two ways, as an
// int32 behind the context pointer for handler calls and as a global pointer for live payloads.
OperatorResult EvaluateWith(const ExpressionEvaluator& evaluator, const char16* text, void* context) {
  PostfixResult postfix = CompileExpressionText(text, evaluator);
  if (!postfix.IsValue()) return OperatorResult::FromError(postfix.TakeError());
  return EvaluatePostfix(std::move(postfix.Value()), evaluator.operators, context);
}

TEST(ShortCircuitTestEvaluatorTest, HandlersRunOnlyWhenTheLeftOperandDoesNotDecide) {
  // The value alone would not show whether a handler was skipped, so each row also gives the
  // number of calls. In "true && true && false" neither left operand decides, so the inner and the
  // outer handler both run: 2 calls. In "(true && true) || false" the bracket costs one call, and
  // its true result then settles "||" without another.
  const struct {
    const char16* text;
    bool expected;
    int32 calls;
  } cases[] = {
      {u"true || false", true, 0},
      {u"false && true", false, 0},
      {u"false || true", true, 1},
      {u"true && false", false, 1},
      {u"true && true && false", false, 2},       // groups to the right
      {u"false && true || true", false, 0},       // false && (true || true)
      {u"(true && true) || false", true, 1},
      {u"(false || false) && true", false, 1},
  };
  for (const auto& c : cases) {
    // Starts at zero for each row, because the evaluation only adds to it.
    int32 calls = 0;
    const BoolOrError result = EvaluateShortCircuitTest(c.text, &calls);
    ASSERT_TRUE(result.IsValue());
    EXPECT_EQ(result.Value(), c.expected);
    EXPECT_EQ(calls, c.calls);
  }
  // One reading adds both keywords of "truefalse": two operands in a row.
  int32 calls = 0;
  EXPECT_TRUE(EvaluateShortCircuitTest(u"truefalse || true", &calls).IsError());
}

TEST(ShortCircuitTestEvaluatorTest, TheMarkerFollowsTheLeftOperand) {
  PostfixResult postfix = CompileExpressionText(u"true || false", GetShortCircuitTestEvaluator());
  ASSERT_TRUE(postfix.IsValue());
  const PostfixList& list = postfix.Value();
  // The count is asserted first, since the lines below index up to entry 3.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0].kind, PostfixEntryKind::kOperand);
  EXPECT_EQ(list[1].kind, PostfixEntryKind::kMarker);
  // The link is the index of the "||" entry that the marker belongs to. The right operand, at
  // index 2, lies between the two and is what a deciding left operand skips.
  EXPECT_EQ(list[1].link, std::optional<int32>(3));
  EXPECT_EQ(list[2].kind, PostfixEntryKind::kOperand);
  EXPECT_EQ(list[3].kind, PostfixEntryKind::kBinaryOperator);
  EXPECT_TRUE(list[3].value.HasType(TestOrTokenTypeId()));
}

TEST(PostfixTestEvaluatorTest, PostfixOperatorsApplyToTheirOperand) {
  const PostfixTestEvaluator evaluator;
  // The rows cover both edges of the ratio range: 999999 is the largest whole number that becomes
  // a ratio, while 0 and 1000000 stay numbers. "200pct!" applies its operators from left to right,
  // 200 / 100 = 2 and then {1, 2}. "8 / 4 / 2" groups to the right, 8 / (4 / 2) = 4.
  const struct {
    const char16* text;
    int32 denominator;  // 0: a number is expected
    double number;
  } cases[] = {
      {u"4!", 4, 0},       {u"2.5!", 0, 2.5},   {u"0!", 0, 0.0},
      {u"50pct", 0, 0.5},  {u"200pct!", 2, 0},  {u"8 / 4 / 2", 0, 4.0},
      {u"1000000!", 0, 1000000.0},             {u"999999!", 999999, 0},
  };
  for (const auto& c : cases) {
    OperatorResult result = EvaluateWith(evaluator, c.text, nullptr);
    ASSERT_TRUE(result.IsValue());
    // 0 can serve as the mark for a number, because a ratio made by "!" has a denominator of at
    // least 1.
    if (c.denominator != 0) {
      const TestRatioValue* ratio = GetIf<TestRatioToken>(result.Value());
      ASSERT_NE(ratio, nullptr);
      EXPECT_EQ(ratio->numerator, 1);
      EXPECT_EQ(ratio->denominator, c.denominator);
    } else {
      // The type is checked apart from the value, so that a ratio where a number is due fails here
      // and is not taken for a wrong value.
      ASSERT_NE(GetIf<NumberToken>(result.Value()), nullptr);
      EXPECT_EQ(*GetIf<NumberToken>(result.Value()), c.number);
    }
  }
  // A ratio has no division handler, and a postfix operator needs an operand.
  EXPECT_TRUE(EvaluateWith(evaluator, u"4! / 2", nullptr).IsError());
  EXPECT_TRUE(EvaluateWith(evaluator, u"!", nullptr).IsError());
  EXPECT_TRUE(EvaluateWith(evaluator, u"4 / 0", nullptr).IsError());
}

// Without a handler for the operand types the error quotes the operator and the text of each
// operand, an operand made by earlier operators included.
TEST(PostfixTestEvaluatorTest, AMissingHandlerNamesTheOperatorAndItsOperands) {
  const PostfixTestEvaluator evaluator;
  // In the second row "8 / 2" is evaluated first, yet the message quotes its source text and not
  // the 4 it gave. In the third row the first "!" has made a ratio, and "!" has a handler for
  // numbers only.
  const struct {
    const char16* text;
    const char* error;
  } cases[] = {
      {u"4! / 2", "The operator \"/\" cannot be applied to \"4!\" and \"2\"."},
      {u"4! / 8 / 2", "The operator \"/\" cannot be applied to \"4!\" and \"8 / 2\"."},  // to the right
      {u"4!!", "The operator \"!\" cannot follow \"4!\"."},
  };
  for (const auto& c : cases) {
    OperatorResult result = EvaluateWith(evaluator, c.text, nullptr);
    ASSERT_TRUE(result.IsError()) << NarrowForTest(c.text);
    EXPECT_EQ(NarrowForTest(result.Error()), c.error);
  }
}

// The tokens stand for "-5!", and the expected order means (-5)!: the prefix operator comes out
// ahead of the postfix one. The syntax table is built here because neither test evaluator has a
// prefix operator.
TEST(PostfixConversionTest, PrefixOperatorsApplyBeforePostfixOperators) {
  ExpressionSyntaxTables syntax;
  syntax.AddPrefixOperator(MinusTokenTypeId());
  syntax.AddPostfixOperator(TestShortPostfixTokenTypeId());
  ExpressionTokenArray tokens;
  // Only the order of the entries is checked, so the tokens need no source text and share one
  // empty range.
  const TokenTextRange range = {nullptr, nullptr, {0, 0}};
  // Placement new on the array appends one element, so the order of these lines is the order of
  // the tokens.
  new (tokens) ExpressionToken{MakeTokenValue<MinusToken>(), range};
  new (tokens) ExpressionToken{MakeTokenValue<NumberToken>(5.0), range};
  new (tokens) ExpressionToken{MakeTokenValue<TestShortPostfixToken>(), range};
  PostfixResult postfix = ConvertToPostfix(std::move(tokens), syntax);
  ASSERT_TRUE(postfix.IsValue());
  const PostfixList& list = postfix.Value();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0].kind, PostfixEntryKind::kOperand);
  EXPECT_EQ(list[1].kind, PostfixEntryKind::kPrefixOperator);
  EXPECT_EQ(list[2].kind, PostfixEntryKind::kPostfixOperator);
}

// Operands are read where their entries are and only results are kept beside them: after any
// evaluation, a failed one included, every payload has been destroyed exactly once, whether
// kept inline or on the heap, and the result holds the one live payload.
TEST(PostfixEvaluationTest, EveryPayloadIsDestroyedOnce) {
  int32 live = 0;
  int32* const previous = LiveTestValueCount;
  // Has to be set before the first counted payload is made, or creations and destructions would
  // not balance in live.
  LiveTestValueCount = &live;
  ExpressionSyntaxTables syntax;
  // "+" groups to the left here, so a chain such as "s+L+s" feeds the result of the first addition
  // into the second as its left operand.
  syntax.AddBinaryOperator(TestPlusTokenTypeId(), 1, 1, 0);
  syntax.AddPrefixOperator(MinusTokenTypeId());
  ExpressionOperatorTables operators;
  const ExprTokenTypeId* small = CountedTestValueTokenTypeId();
  const ExprTokenTypeId* large = LargeCountedTestValueTokenTypeId();
  // The two "+" handlers return the type of their right operand: small + large gives large, and
  // large + small gives small. An alternating chain therefore finds a handler at each step. In
  // "s+L+s+L+s+L" the results run 3, 6, 10, 15, 21 and switch between large and small, so results
  // of both kinds are consumed as operands.
  operators.AddBinaryHandler(TestPlusTokenTypeId(), small, large,
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
                               return OperatorResult(MakeTokenValue<LargeCountedTestValueToken>(
                                   GetIf<CountedTestValueToken>(lhs)->value +
                                   GetIf<LargeCountedTestValueToken>(rhs)->value));
                             });
  operators.AddBinaryHandler(TestPlusTokenTypeId(), large, small,
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void*) {
                               return OperatorResult(MakeTokenValue<CountedTestValueToken>(
                                   GetIf<LargeCountedTestValueToken>(lhs)->value +
                                   GetIf<CountedTestValueToken>(rhs)->value));
                             });
  // Only large payloads can be negated. In "s+-L" this turns 2 into -2 before the addition, which
  // gives 1 + -2 = -1.
  operators.AddPrefixHandler(MinusTokenTypeId(), large, [](const KeyedCallable& operand, void*) {
    return OperatorResult(MakeTokenValue<LargeCountedTestValueToken>(-GetIf<LargeCountedTestValueToken>(operand)->value));
  });
  const TokenTextRange range = {nullptr, nullptr, {0, 0}};
  // Tokens: 's' a small payload, 'L' a large one (numbered 1, 2, ... in order), '+' and '-'.
  const struct {
    // "L+L" fails at the first addition, when no result exists yet. "s+L+L" fails at the second,
    // when the large result 3 meets another large operand, so an intermediate result has to be
    // cleaned up as well. "s+" fails in the conversion, before any handler runs.
    const char* tokens;
    bool evaluates;
    int32 value;
  } cases[] = {
      {"s+L", true, 3},             // a large result
      {"s+L+s", true, 6},           // (1 + 2) + 3, a small result
      {"s+-L", true, -1},           // 1 + -2
      {"s+L+s+L+s+L", true, 21},    // results made from results
      {"L+L", false, 0},            // no handler
      {"s+L+L", false, 0},          // no handler once a result was made
      {"s+", false, 0},             // a missing operand
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tokens);
    {
      // The inner block ends the lives of the tokens, the postfix list and the result before the
      // last check of live.
      ExpressionTokenArray tokens;
      int32 next = 1;
      for (const char* t = c.tokens; *t != 0; ++t) {
        if (*t == 's') new (tokens) ExpressionToken{MakeTokenValue<CountedTestValueToken>(next++), range};
        if (*t == 'L') new (tokens) ExpressionToken{MakeTokenValue<LargeCountedTestValueToken>(next++), range};
        if (*t == '+') new (tokens) ExpressionToken{MakeTokenValue<TestPlusToken>(), range};
        if (*t == '-') new (tokens) ExpressionToken{MakeTokenValue<MinusToken>(), range};
      }
      // The conversion takes the tokens over by move, so their payloads pass to it whether it
      // succeeds or fails.
      PostfixResult postfix = ConvertToPostfix(std::move(tokens), syntax);
      OperatorResult result = postfix.IsValue()
                                  ? EvaluatePostfix(std::move(postfix.Value()), operators, nullptr)
                                  : OperatorResult::FromError(postfix.TakeError());
      if (!c.evaluates) {
        EXPECT_TRUE(result.IsError());
        // The result still exists at this point and holds only an error, so not even one payload
        // may be left.
        EXPECT_EQ(live, 0);
      } else {
        ASSERT_TRUE(result.IsValue());
        const CountedTestValue* value = GetIf<CountedTestValueToken>(result.Value());
        // The result may be of either type. A pointer to the large payload converts to a
        // CountedTestValue pointer, so the checks below serve both.
        if (value == nullptr) value = GetIf<LargeCountedTestValueToken>(result.Value());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->value, c.value);
        // The one live payload is the result's own; those of the operands and of the intermediate
        // results are already gone.
        EXPECT_EQ(live, 1);
      }
    }
    // With the result destroyed as well, a count above 0 would mean a leak and one below 0 a
    // double destruction.
    EXPECT_EQ(live, 0);
  }
  // Puts the earlier counter back, since live ends with this test.
  LiveTestValueCount = previous;
}

// The conversion into steps empties the caller's steps first, leaves the tokens as they are,
// and names the tokens, kinds and links of the entries that the conversion into a list makes.
TEST(PostfixConversionTest, StepsNameTheEntriesOfTheList) {
  const ExpressionEvaluator& evaluator = GetShortCircuitTestEvaluator();
  // The first text converts. The others leave an operand out, leave a bracket open or put two
  // operands in a row. Whatever the conversion into a list makes of a text, the conversion into
  // steps has to match it, down to the wording of the error.
  for (const char16* text : {u"true || false && (true || false)", u"true ||", u"(true", u"true true"}) {
    SCOPED_TRACE(NarrowForTest(text));
    PostfixResult expected = CompileExpressionText(text, evaluator);
    // The text is tokenized a second time because the conversion into a list uses up its own
    // tokens.
    TokenizerResult tokens = TokenizeText(ExpressionTextSpan(text), evaluator.definitions);
    ASSERT_TRUE(tokens.IsValue());
    PostfixSteps steps;
    // A stale step: if the conversion did not empty the list first, the count compared below would
    // be one too high.
    steps.Add(PostfixStep{7, PostfixEntryKind::kOperand, -1});
    const std::optional<WideString> error =
        ConvertTokensToPostfix(tokens.Value().Data(), tokens.Value().Count(), evaluator.syntax, steps);
    if (!expected.IsValue()) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(NarrowForTest(*error), NarrowForTest(expected.Error()));
      continue;
    }
    ASSERT_FALSE(error.has_value());
    ASSERT_EQ(steps.Count(), expected.Value().Count());
    for (int32 i = 0; i < steps.Count(); ++i) {
      const PostfixEntry& entry = expected.Value()[i];
      // The token index is checked against both ends before it is used to read the token array.
      ASSERT_GE(steps[i].token, 0);
      ASSERT_LT(steps[i].token, tokens.Value().Count());
      const ExpressionToken& token = tokens.Value()[steps[i].token];
      // Shows that the payload was not moved out of its token.
      EXPECT_FALSE(token.value.IsEmpty());
      EXPECT_TRUE(token.value.Type() == entry.value.Type());
      // Both tokenizations ran over the same characters, so equal start pointers mean the same
      // place in the text.
      EXPECT_EQ(token.range.start, entry.range.start);
      EXPECT_EQ(steps[i].kind, entry.kind);
      // Steps write a missing link as -1, where the list entries use an empty optional.
      EXPECT_EQ(steps[i].link, entry.link.has_value() ? *entry.link : -1);
    }
  }
}

TEST(SyntaxTablesTest, OperatorsOfOnePrecedenceMustShareTheirAssociativity) {
  ExpressionSyntaxTables syntax;
  syntax.AddBinaryOperator(TestAndTokenTypeId(), 1, 0, 1);
  syntax.AddBinaryOperator(TestOrTokenTypeId(), 1, 0, 1);
  // Grouping to the left is accepted here because precedence 2 has no other operator.
  syntax.AddBinaryOperator(PlusTokenTypeId(), 2, 1, 0);
  // Makes a failed check throw, so that the test can observe it and go on.
  ScopedCheckThrows checks;
  EXPECT_THROW(syntax.AddBinaryOperator(TestPlusTokenTypeId(), 1, 1, 0), CheckFailedError);
  // The refused operator must leave no entry behind: the count stays at the three added before.
  EXPECT_EQ(syntax.binaryOperators.Count(), 3);
}

TEST(OperatorTablesTest, ALaterHandlerForOneKeyReplacesTheEarlier) {
  ExpressionOperatorTables operators;
  const ExprTokenTypeId* number = NumberTokenTypeId();
  operators.AddPrefixHandler(MinusTokenTypeId(), number, [](const KeyedCallable&, void*) {
    return OperatorResult(MakeTokenValue<NumberToken>(1.0));
  });
  operators.AddPrefixHandler(MinusTokenTypeId(), number, [](const KeyedCallable&, void*) {
    return OperatorResult(MakeTokenValue<NumberToken>(2.0));
  });
  // A count of 1 shows that the second handler took the place of the first and was not stored
  // beside it.
  ASSERT_EQ(operators.prefixHandlers.Count(), 1);
  // A unary operator's key leaves the left-operand slot empty and puts its operand type last.
  const UnaryOperatorHandler* handler =
      operators.prefixHandlers.Find(OperatorKey{{*MinusTokenTypeId(), kEmptyTokenTypeId, *number}});
  ASSERT_NE(handler, nullptr);
  const KeyedCallable operand = MakeTokenValue<NumberToken>(0.0);
  OperatorResult result = handler->Invoke(operand, nullptr);
  EXPECT_EQ(*GetIf<NumberToken>(result.Value()), 2.0);
  // The key's hash mixes all three ids in order.
  const OperatorKey a = {{*MinusTokenTypeId(), *number, kEmptyTokenTypeId}};
  const OperatorKey b = {{*MinusTokenTypeId(), kEmptyTokenTypeId, *number}};
  EXPECT_NE(OperatorKeyHash(a), OperatorKeyHash(b));
}

// Each token's range covers its own text of "3 + ratio" (the operator "+" between them).
TEST(OperatorTablesTest, TheDispatchFindsHandlersByTheOperandTypesInTheirOrder) {
  const char16* text = u"3 + ratio";
  ExpressionTokenArray tokens;
  // The operator is stored first although it stands second in the text; each range, not the array
  // order, says which characters an error message quotes.
  new (tokens) ExpressionToken{MakeTokenValue<PlusToken>(), {text + 2, text + 3, {0, 2}}};
  new (tokens) ExpressionToken{MakeTokenValue<NumberToken>(3.0), {text, text + 1, {0, 0}}};
  new (tokens) ExpressionToken{MakeTokenValue<TestRatioToken>(TestRatioValue{1, 4}), {text + 4, text + 9, {0, 4}}};
  // The references are taken after the last token is added, because adding to an array may move
  // its elements.
  const ExpressionToken& plus = tokens[0];
  const ExpressionToken& number = tokens[1];
  const ExpressionToken& ratio = tokens[2];
  ExpressionOperatorTables operators;
  int32 seenContext = 0;
  operators.AddBinaryHandler(PlusTokenTypeId(), NumberTokenTypeId(), TestRatioTokenTypeId(),
                             [](const KeyedCallable& lhs, const KeyedCallable& rhs, void* context) {
                               ++*static_cast<int32*>(context);
                               const TestRatioValue r = *GetIf<TestRatioToken>(rhs);
                               // Adds over the ratio's denominator: 3 + 1/4 = (1 + 3 * 4) / 4,
                               // hence the numerator 13 expected below.
                               return OperatorResult(MakeTokenValue<TestRatioToken>(
                                   TestRatioValue{r.numerator + static_cast<int32>(*GetIf<NumberToken>(lhs)) *
                                                                       r.denominator,
                                                  r.denominator}));
                             });
  OperatorResult sum = DispatchBinaryOperator(operators, plus, number, ratio, &seenContext);
  ASSERT_TRUE(sum.IsValue());
  EXPECT_EQ(GetIf<TestRatioToken>(sum.Value())->numerator, 13);
  EXPECT_EQ(seenContext, 1);
  // The first entry swaps the operands of the addition that worked: a handler for number + ratio
  // does not serve ratio + number. The other two find nothing because only a binary handler was
  // added for "+".
  const struct {
    OperatorResult result;
    const char* error;
  } missing[] = {
      {DispatchBinaryOperator(operators, plus, ratio, number, &seenContext),
       "The operator \"+\" cannot be applied to \"ratio\" and \"3\"."},
      {DispatchPrefixOperator(operators, plus, ratio, &seenContext),
       "The operator \"+\" cannot be applied to \"ratio\"."},
      {DispatchPostfixOperator(operators, plus, number, &seenContext), "The operator \"+\" cannot follow \"3\"."},
  };
  for (const auto& c : missing) {
    ASSERT_TRUE(c.result.IsError());
    EXPECT_EQ(NarrowForTest(c.result.Error()), c.error);
  }
  // Still 1 from the successful addition, so none of the failed dispatches ran the handler.
  EXPECT_EQ(seenContext, 1);
  // No check for the pair: the left operand decides nothing.
  EXPECT_FALSE(CheckTokenPair(operators, plus, number, nullptr));
  operators.AddShortCircuitCheck(PlusTokenTypeId(), NumberTokenTypeId(),
                                 [](const KeyedCallable& lhs, void*) { return *GetIf<NumberToken>(lhs) == 3.0; });
  // The check is found by the operator and the type of the left operand. It answers true because
  // that operand is 3; with the ratio on the left, as in the next line, no check is registered and
  // the answer is false.
  EXPECT_TRUE(CheckTokenPair(operators, plus, number, nullptr));
  EXPECT_FALSE(CheckTokenPair(operators, plus, ratio, nullptr));
}

}  // namespace
}  // namespace keel
