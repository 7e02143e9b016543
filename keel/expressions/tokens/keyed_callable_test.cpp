// Token values: type tests, payloads kept inline and on the heap, moves and copies.
#include "keel/expressions/tokens/keyed_callable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "keel/expressions/expression_tokens.h"

namespace keel {
namespace {

// Counts its live copies, so that a lost or doubled payload shows.
struct Tracked {
  // One count serves Tracked and LargeTracked alike, because the derived type is built and
  // destroyed through its base. It outlives a test, so tests that rely on it set it to 0 first.
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // The source still counts as live until its own destructor runs, so a move constructor followed
  // by that destructor leaves the count as it was. The -1 makes a read of a moved-from payload
  // show up as a wrong value.
  Tracked(Tracked&& other) noexcept : value(other.value) {
    other.value = -1;
    ++live;
  }
  // Assignment begins and ends no object, so the count stays untouched here.
  Tracked& operator=(Tracked&& other) noexcept {
    value = other.value;
    other.value = -1;
    return *this;
  }
  ~Tracked() { --live; }
};

// The padding makes the payload too big to be kept inline, which puts it on the heap; the
// static_assert on kPayloadInline below holds it to that.
struct LargeTracked : Tracked {
  explicit LargeTracked(int v) : Tracked(v) {}
  char padding[1024];
};

const ExprTokenTypeId* TrackedTypeId() {
  static const ExprTokenTypeId id = {{1, 2, 3, 4}};
  return &id;
}
const ExprTokenTypeId* LargeTrackedTypeId() {
  static const ExprTokenTypeId id = {{5, 6, 7, 8}};
  return &id;
}
using TrackedToken = TokenType<&TrackedTypeId, Tracked>;
using LargeTrackedToken = TokenType<&LargeTrackedTypeId, LargeTracked>;

}  // namespace

// The specialization has to stand in keel itself, outside the unnamed namespace, and before
// anything instantiates the trait for Tracked. Tracked can claim it because it holds a plain int
// and no pointer into itself, and a move by bytes runs neither constructor nor destructor, so the
// count stays right.
template <>
struct IsBitwiseRelocatable<Tracked> : std::true_type {};

namespace {

static_assert(TrackedToken::kPayloadInline);
static_assert(!LargeTrackedToken::kPayloadInline);

TEST(ExprTokenTypeIdTest, AccessorsGiveDistinctStableIds) {
  const ExprTokenTypeId* (*accessors[])() = {
      NumberTokenTypeId,   NumberWithUnitTokenTypeId, DivideTokenTypeId,   DivideCurrentTokenTypeId,
      MinusTokenTypeId,    SubtractFromCurrentTokenTypeId, ModuloTokenTypeId, PlusTokenTypeId,
      AddToCurrentTokenTypeId, PowerTokenTypeId,       SquareRootTokenTypeId, MultiplyTokenTypeId,
      MultiplyCurrentTokenTypeId, GroupCloseTokenTypeId, GroupOpenTokenTypeId,
  };
  // Tuples stand in for the ids because a set needs an ordering and the id type has only equality.
  // Two ids with the same four words would collapse into one entry and make the size fall short of
  // the number of accessors.
  std::set<std::tuple<uint32, uint32, uint32, uint32>> seen;
  for (auto accessor : accessors) {
    const ExprTokenTypeId* id = accessor();
    EXPECT_EQ(accessor(), id);
    EXPECT_FALSE(id->IsEmpty());
    EXPECT_FALSE(*id == kEmptyTokenTypeId);
    seen.insert({id->words[0], id->words[1], id->words[2], id->words[3]});
  }
  EXPECT_EQ(seen.size(), std::size(accessors));
  // Sample words are pinned as literals, since the ids must not change between builds.
  EXPECT_EQ(NumberTokenTypeId()->words[0], 0x8444a8a3u);
  EXPECT_EQ(GroupOpenTokenTypeId()->words[3], 0x525d7417u);
}

TEST(KeyedCallableTest, TypedAccessTestsTheId) {
  KeyedCallable number = MakeTokenValue<NumberToken>(2.5);
  KeyedCallable withUnit = MakeTokenValue<NumberWithUnitToken>(NumberWithUnit{3.0, NoUnit});
  KeyedCallable empty;
  // ASSERT rather than EXPECT, so that the test stops before the next line dereferences a null
  // pointer.
  ASSERT_NE(GetIf<NumberToken>(number), nullptr);
  EXPECT_EQ(*GetIf<NumberToken>(number), 2.5);
  EXPECT_EQ(GetIf<NumberWithUnitToken>(number), nullptr);
  EXPECT_EQ(GetIf<NumberToken>(withUnit), nullptr);
  EXPECT_EQ(GetIf<NumberWithUnitToken>(withUnit)->unit, NoUnit);
  EXPECT_EQ(GetIf<NumberToken>(empty), nullptr);
  EXPECT_FALSE(empty.HasType(PlusTokenTypeId()));
  EXPECT_TRUE(MakeTokenValue<PlusToken>().HasType(PlusTokenTypeId()));
}

// The hash a value keeps for its type is the hash of its id, whichever holder kind it has, and
// stays so through moves and copies; an empty value has the empty id's.
TEST(KeyedCallableTest, TheKeptTypeHashIsTheHashOfTheId) {
  // The values cover a small payload, an inline class, a heap block, no payload and the empty
  // value. Their seven types differ, so seven different hashes are expected at the end.
  KeyedCallable values[] = {
      MakeTokenValue<NumberToken>(2.5), MakeTokenValue<NumberWithUnitToken>(NumberWithUnit{3.0, NoUnit}),
      MakeTokenValue<PlusToken>(),      MakeTokenValue<GroupOpenToken>(),
      MakeTokenValue<TrackedToken>(1),  MakeTokenValue<LargeTrackedToken>(2),
      KeyedCallable(),
  };
  std::set<uint32> hashes;
  for (KeyedCallable& value : values) {
    EXPECT_EQ(value.TypeHash(), value.Type().Hash());
    // The hash is recorded and the copy taken before the move below, which leaves value with the
    // empty id's hash.
    hashes.insert(value.TypeHash());
    const KeyedCallable copy = value.Copy();
    EXPECT_EQ(copy.TypeHash(), value.Type().Hash());
    const KeyedCallable moved(std::move(value));
    EXPECT_EQ(moved.TypeHash(), moved.Type().Hash());
    EXPECT_EQ(value.TypeHash(), kEmptyTokenTypeId.Hash());
  }
  EXPECT_EQ(hashes.size(), std::size(values));
  EXPECT_EQ(EmptyTokenTypeIdHash(), kEmptyTokenTypeId.Hash());
}

const ExprTokenTypeId* RacedTypeId() {
  static const ExprTokenTypeId id = {{9, 10, 11, 12}};
  return &id;
}
using RacedToken = TokenType<&RacedTypeId, double>;

// Threads that meet a type for the first time at once all get its id's hash.
TEST(KeyedCallableTest, ThreadsMeetingATypeFirstAllGetItsHash) {
  // The expected hash comes straight from the id, without making a token, so that the first use of
  // RacedToken is left to the threads. No other test may use this type.
  const uint32 expected = RacedTypeId()->Hash();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      if (MakeTokenValue<RacedToken>(1.0).TypeHash() != expected) wrong.fetch_add(1);
    });
  }
  // The threads hold references to wrong and expected, so all must be joined before the count is
  // read and the locals go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Follows the live count through a value's life: 1 after making and moving, 2 while third exists,
// 1 once it replaces the old payload, 2 with the copy, 1 when a number overwrites the copy, and 0
// after Reset.
template <typename T>
void CheckMovesKeepOnePayload() {
  using Payload = typename T::PayloadType;
  Tracked::live = 0;
  {
    KeyedCallable first = MakeTokenValue<T>(1);
    EXPECT_EQ(Tracked::live, 1);
    // Taken before the move, since first has no payload afterwards. Only a heap payload keeps this
    // address; an inline one lives inside the value and moves with it.
    const Payload* before = GetIf<T>(first);
    KeyedCallable second(std::move(first));  // into an empty value
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(GetIf<T>(second)->value, 1);
    if constexpr (!T::kPayloadInline) {
      EXPECT_EQ(GetIf<T>(second), before);  // the block is handed over
    }
    EXPECT_EQ(Tracked::live, 1);

    KeyedCallable third = MakeTokenValue<T>(2);
    second = std::move(third);  // same type: the old payload is released
    EXPECT_TRUE(third.IsEmpty());
    EXPECT_EQ(GetIf<T>(second)->value, 2);
    EXPECT_EQ(Tracked::live, 1);

    KeyedCallable copy = second.Copy();
    EXPECT_EQ(GetIf<T>(copy)->value, 2);
    EXPECT_NE(GetIf<T>(copy), GetIf<T>(second));
    EXPECT_EQ(Tracked::live, 2);

    KeyedCallable number = MakeTokenValue<NumberToken>(1.0);
    copy = std::move(number);  // another type: the payload is destroyed first
    EXPECT_EQ(Tracked::live, 1);
    second.Reset();
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_EQ(Tracked::live, 0);
  }
  // Leaving the scope destroys values that hold no Tracked any more, so a payload destroyed twice
  // would push the count below 0.
  EXPECT_EQ(Tracked::live, 0);
}

TEST(KeyedCallableTest, InlinePayloadSurvivesMovesWithoutLeaks) { CheckMovesKeepOnePayload<TrackedToken>(); }

TEST(KeyedCallableTest, HeapPayloadSurvivesMovesWithoutLeaks) { CheckMovesKeepOnePayload<LargeTrackedToken>(); }

TEST(KeyedCallableTest, ValuesSurviveBeingMovedByTheirBytesInArrays) {
  Tracked::live = 0;
  {
    GrowableArray<KeyedCallable> values;
    for (int i = 0; i < 100; ++i) {
      new (values) KeyedCallable(i % 2 == 0 ? MakeTokenValue<TrackedToken>(i) : MakeTokenValue<LargeTrackedToken>(i));
    }
    // Removing an even number of elements keeps even indexes on inline payloads and odd ones on
    // heap payloads. Index 1, for instance, now holds the LargeTracked made with 51.
    values.RemoveAt(0, 50);
    for (int i = 0; i < values.Count(); ++i) {
      // Both branches are brought to the common base pointer, so one check serves either payload
      // type.
      const Tracked* value = (i % 2 == 0) ? static_cast<const Tracked*>(GetIf<TrackedToken>(values[i]))
                                          : GetIf<LargeTrackedToken>(values[i]);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->value, i + 50);
    }
    EXPECT_EQ(Tracked::live, 50);
  }
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
}  // namespace keel
