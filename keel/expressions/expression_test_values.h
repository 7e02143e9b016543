// Token types and payloads of the evaluator's built-in self-tests: payloads that count their
// live instances (one kept inline in a token value, one on the heap), booleans, ratios and
// payload-free operator tokens of the test grammars.
#pragma once

#include <type_traits>

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/expressions/tokens/keyed_callable.h"

namespace keel {

// Where the counted payloads count themselves; null while no test watches. Not synchronised:
// the self-tests run on one thread. A test points it at its own counter and restores it.
extern int32* LiveTestValueCount;

// A payload that is counted while it owns a live value. Moving hands the value over (the
// source keeps value -1 and is no longer alive); so after any moves, copies and destructions
// the counter equals the number of alive objects.
class CountedTestValue {
 public:
  explicit CountedTestValue(int32 v);
  CountedTestValue(CountedTestValue&& source) noexcept;
  CountedTestValue& operator=(CountedTestValue&& source) noexcept;
  CountedTestValue(const CountedTestValue& source);
  CountedTestValue& operator=(const CountedTestValue& source);
  virtual ~CountedTestValue();

  int32 value = -1;
  bool alive = false;

 private:
  void Release();
};

// Too large for a token value's storage, so a token value keeps it on the heap.
class LargeCountedTestValue : public CountedTestValue {
 public:
  using CountedTestValue::CountedTestValue;

 private:
  [[maybe_unused]] unsigned char unused_[1024] = {};
};

static_assert(sizeof(LargeCountedTestValue) == 1040);

struct TestRatioValue {
  int32 numerator;
  int32 denominator;
};

const ExprTokenTypeId* TestPlusTokenTypeId();
const ExprTokenTypeId* TestAndTokenTypeId();
const ExprTokenTypeId* TestOrTokenTypeId();
const ExprTokenTypeId* TestShortPostfixTokenTypeId();
const ExprTokenTypeId* TestLongPostfixTokenTypeId();
const ExprTokenTypeId* TestBoolTokenTypeId();
const ExprTokenTypeId* TestRatioTokenTypeId();
const ExprTokenTypeId* CountedTestValueTokenTypeId();
const ExprTokenTypeId* LargeCountedTestValueTokenTypeId();

}  // namespace keel

namespace keel {
// The counted payload keeps no pointer into itself, so a token value may move it by its bytes.
template <>
struct IsBitwiseRelocatable<CountedTestValue> : std::true_type {};
}  // namespace keel

namespace keel {

using TestPlusToken = TokenType<&TestPlusTokenTypeId>;
using TestAndToken = TokenType<&TestAndTokenTypeId>;
using TestOrToken = TokenType<&TestOrTokenTypeId>;
using TestShortPostfixToken = TokenType<&TestShortPostfixTokenTypeId>;
using TestLongPostfixToken = TokenType<&TestLongPostfixTokenTypeId>;
using TestBoolToken = TokenType<&TestBoolTokenTypeId, uint8>;
using TestRatioToken = TokenType<&TestRatioTokenTypeId, TestRatioValue>;
using CountedTestValueToken = TokenType<&CountedTestValueTokenTypeId, CountedTestValue>;
using LargeCountedTestValueToken = TokenType<&LargeCountedTestValueTokenTypeId, LargeCountedTestValue>;

static_assert(CountedTestValueToken::kPayloadInline);
static_assert(!LargeCountedTestValueToken::kPayloadInline);

}  // namespace keel
