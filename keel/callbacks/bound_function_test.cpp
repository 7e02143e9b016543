/*
 * Checks where a BoundFunction keeps its callable and what moves, copies, calls and destruction do
 * to it, with a short test of CallableRef at the end. Several callables return an address inside
 * themselves, which HeldInside compares with the function's own bytes to tell inline storage from
 * a heap block. Others capture a Tracked tied to a local live count, so a leaked or doubly
 * destroyed capture shows as a wrong number. Tests that expect a failed check hold a
 * ScopedCheckThrows, so that the failure arrives as a CheckFailedError.
 */
#include "keel/callbacks/tracked_capture_testing.h"
#include "keel/callbacks/bound_function.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/callbacks/callable_ref.h"
#include "keel/containers/growable_array.h"

namespace keel {
namespace {

using Tracked = TrackedCapture;

// The addresses are compared as integers because ordering pointers into unrelated objects is
// unspecified. The range is half-open, so an address just past the function counts as outside.
template <typename Signature>
bool HeldInside(const BoundFunction<Signature>& function, const void* address) {
  auto begin = reinterpret_cast<std::uintptr_t>(&function);
  auto at = reinterpret_cast<std::uintptr_t>(address);
  return at >= begin && at < begin + sizeof(function);
}

// A capture of N bytes that reports where the callable holding it lives.
template <size_t N>
BoundFunction<const void*()> CaptureOf() {
  std::array<char, N> bytes{};
  bytes[0] = 1;
  // The array is captured by copy, so data() points into the callable the function stores, not at
  // the local array, which is gone once this returns.
  return [bytes]() -> const void* { return bytes.data(); };
}

TEST(BoundFunctionTest, SmallBytewiseMovableCapturesStayInline) {
  struct Case {
    BoundFunction<const void*()> function;
    bool inlineExpected;
  };
  // The array has alignment 1, so a wrapper takes 8 + N bytes rounded up to a multiple of 8: 16,
  // 32, 40 and 48 here, against the inline limit of 32.
  Case cases[] = {{CaptureOf<8>(), true},    // the 8-byte table pointer plus 8
                  {CaptureOf<24>(), true},   // exactly 32 bytes of wrapper
                  {CaptureOf<25>(), false},  // one byte more
                  {CaptureOf<40>(), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(HeldInside(c.function, c.function.Invoke()), c.inlineExpected);
  }
}

// Types that point into themselves must never be moved by their bytes: they are kept in a
// heap block whatever their size, and moving the function moves only the block pointer.
TEST(BoundFunctionTest, PairDestroyReleasesFirstThenSecond) {
  // Each destroyed copy logs its id. The user-written copy constructor and destructor make the
  // type not trivially copyable, so its wrapper goes to a heap block.
  struct Noting {
    std::vector<int>* log;
    int id;
    Noting(std::vector<int>* l, int i) : log(l), id(i) {}
    Noting(const Noting& other) : log(other.log), id(other.id) {}
    ~Noting() { log->push_back(id); }
    void operator()() const {}
  };
  std::vector<int> destroyed;
  BoundFunction<void()> first{Noting(&destroyed, 1)};
  BoundFunction<void()> second{Noting(&destroyed, 2)};
  BoundFunction<int(int)> unbound;
  // Binding copied each temporary into a wrapper, and the temporaries have already logged 1 and 2.
  // Without the clear the log would later read 1, 2, 1, 2.
  destroyed.clear();  // the temporaries
  EXPECT_FALSE(BoundFunctionPair::Destroy(first, second));
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
  EXPECT_FALSE(first.IsBound());
  EXPECT_FALSE(second.IsBound());
  // The two signatures are deduced separately, so void() and int(int) may be paired.
  EXPECT_FALSE(BoundFunctionPair::Destroy(first, unbound));  // unbound ones are left alone
  EXPECT_EQ(destroyed.size(), 2u);
}

TEST(BoundFunctionTest, SelfReferencingCapturesSurviveManyMoves) {
  std::string shortText = "short";  // the small-string form points into the string itself
  std::string longText(100, 'x');
  std::list<int> list = {1, 2, 3};  // 24 bytes: would fit inline by size alone
  BoundFunction<std::string()> a = [shortText, longText, list]() {
    std::string out = shortText + longText.substr(0, 2);
    for (int value : list) out += static_cast<char>('0' + value);
    return out;
  };
  // Returns null unless the list still reads as three elements ending in 3, so one result reports
  // both the address and the state of the contents.
  BoundFunction<const void*()> listOnly = [list]() -> const void* {
    return list.size() == 3 && list.back() == 3 ? &list : nullptr;
  };
  EXPECT_FALSE(HeldInside(listOnly, listOnly.Invoke()));

  // Every move goes to a new place, so a callable moved by its bytes would be caught.
  std::vector<BoundFunction<std::string()>> texts(1001);
  std::vector<BoundFunction<const void*()>> lists(1001);
  texts[0] = std::move(a);
  lists[0] = std::move(listOnly);
  for (size_t i = 0; i < 1000; ++i) {
    texts[i + 1] = std::move(texts[i]);
    lists[i + 1] = std::move(lists[i]);
    EXPECT_FALSE(texts[i].IsBound());
  }
  EXPECT_EQ(texts[1000].Invoke(), "shortxx123");
  EXPECT_NE(lists[1000].Invoke(), nullptr);
  // A moved-from function is merely unbound and can be assigned again.
  a = std::move(texts[1000]);
  EXPECT_EQ(a.Invoke(), "shortxx123");
}

// The user-written copy constructor makes the general trait false, yet the functor holds no
// pointer into itself, so marking it is valid. The call returns the address of the member, not of
// the int it points to.
struct MarkedFunctor {
  explicit MarkedFunctor(int* counter) : counter(counter) {}
  MarkedFunctor(const MarkedFunctor& other) : counter(other.counter) {}  // not trivial
  const void* operator()() const { return &counter; }
  int* counter;
};

}  // namespace

// A specialisation must sit in a namespace enclosing the primary template, so the unnamed
// namespace is closed around it. It must also come before the first binding of MarkedFunctor,
// which would otherwise instantiate the general trait.
template <>
struct IsBitwiseRelocatable<MarkedFunctor> : std::true_type {};

namespace {

TEST(BoundFunctionTest, MarkedRelocatableFunctorStaysInline) {
  int counter = 0;
  BoundFunction<const void*()> function = MarkedFunctor(&counter);
  EXPECT_TRUE(HeldInside(function, function.Invoke()));
}

// Wide is trivially copyable, so size and alignment alone keep it out of the inline bytes. Its
// alignment of 64 exceeds 16 and is therefore passed on to MemoryAlloc.
TEST(BoundFunctionTest, OverAlignedCallableGetsAnAlignedHeapBlock) {
  struct alignas(64) Wide {
    const void* operator()() const { return this; }
    char bytes[8];
  };
  BoundFunction<const void*()> function = Wide{};
  const void* address = function.Invoke();
  EXPECT_FALSE(HeldInside(function, address));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % 64, 0u);
}

TEST(BoundFunctionTest, MoveLeavesTheSourceUnboundAndOwningNothing) {
  int live = 0;
  for (bool large : {false, true}) {
    std::array<char, 40> padding{};
    Tracked tracked(&live);
    BoundFunction<int()> source;
    if (large) {
      source = [tracked, padding]() { return 40 + padding[0]; };
    } else {
      source = [tracked]() { return 8; };
    }
    // What remains is the local and the copy inside source. The count carries over between the two
    // rounds, so a capture leaked in the first would also fail this test in the second.
    ASSERT_EQ(live, 2);
    BoundFunction<int()> target(std::move(source));
    EXPECT_FALSE(source.IsBound());
    EXPECT_TRUE(target.IsBound());
    EXPECT_EQ(target.Invoke(), large ? 40 : 8);
    source.Reset();  // destroying the moved-from source does nothing
    EXPECT_EQ(live, 2);
    {
      ScopedCheckThrows checks;
      EXPECT_THROW(source.Invoke(), CheckFailedError);
      EXPECT_THROW(source.CheckBound(), CheckFailedError);
    }
    target.Reset();
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST(BoundFunctionTest, InvokingAnUnboundFunctionIsACheckedError) {
  ScopedCheckThrows checks;
  BoundFunction<void()> empty;
  // Copying an unbound function skips CloneInto, as there is no stored wrapper to clone.
  BoundFunction<void()> copy(empty);
  BoundFunction<void()> fromNull = static_cast<void (*)()>(nullptr);
  for (BoundFunction<void()>* function : {&empty, &copy, &fromNull}) {
    EXPECT_FALSE(function->IsBound());
    EXPECT_THROW(function->Invoke(), CheckFailedError);
  }
}

TEST(BoundFunctionTest, ADirectCallReachesTheStoredCallable) {
  // Inline and in a heap block: calls through the direct call and through Invoke change the
  // same callable.
  BoundFunction<int(int)> inlined = [sum = 0](int add) mutable { return sum += add; };
  BoundFunction<int(int)> onHeap = [sum = std::string()](int add) mutable {
    sum.append(static_cast<size_t>(add), 'x');
    return static_cast<int>(sum.size());
  };
  for (BoundFunction<int(int)>* function : {&inlined, &onHeap}) {
    // Both routes share one running sum: 2, then 2 + 3 = 5, then 5 + 1 = 6. If direct held a copy,
    // its second call would give 3.
    const auto direct = function->Direct();
    EXPECT_EQ(direct(2), 2);
    EXPECT_EQ(function->Invoke(3), 5);
    EXPECT_EQ(direct(1), 6);
  }
  ScopedCheckThrows checks;
  BoundFunction<void()> empty;
  EXPECT_THROW(empty.Direct(), CheckFailedError);
}

TEST(BoundFunctionTest, CopiesOfAHeapCallableAreIndependent) {
  int live = 0;
  {
    Tracked tracked(&live);
    std::string text(50, 'a');
    BoundFunction<std::string(char)> original = [tracked, text](char c) mutable {
      text += c;
      // The text starts with 50 letters, so index 48 yields the last two plus whatever this
      // callable has appended.
      return text.substr(48);
    };
    BoundFunction<std::string(char)> copy(original);
    EXPECT_EQ(live, 3);
    EXPECT_EQ(original.Invoke('b'), "aab");
    EXPECT_EQ(copy.Invoke('c'), "aac");  // the copy's text did not see the 'b'
    original.Reset();
    EXPECT_EQ(copy.Invoke('d'), "aacd");
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
}

TEST(BoundFunctionTest, ArgumentsArriveByReferenceAndResultsUnchanged) {
  BoundFunction<int(int&, std::string)> function = [](int& counter, std::string text) {
    counter += static_cast<int>(text.size());
    return counter * 2;
  };
  int counter = 1;
  EXPECT_EQ(function.Invoke(counter, "abc"), 8);
  EXPECT_EQ(counter, 4);

  // The unary plus turns the lambda into a function pointer, which takes the constructor's
  // null-tested path.
  BoundFunction<int(int)> fromPointer = +[](int x) { return x + 1; };
  EXPECT_EQ(fromPointer.Invoke(41), 42);
}

void TakeAndIgnore(BoundFunction<void()> function) { (void)function; }

TEST(BoundFunctionTest, ByValueCalleeDestroysTheFunctionExactlyOnce) {
  int live = 0;
  {
    Tracked tracked(&live);
    BoundFunction<void()> small = [tracked]() {};
    std::array<char, 64> padding{};
    BoundFunction<void()> large = [tracked, padding]() { (void)padding; };
    EXPECT_EQ(live, 3);
    TakeAndIgnore(std::move(small));
    TakeAndIgnore(std::move(large));
    EXPECT_EQ(live, 1);
    EXPECT_FALSE(small.IsBound());
    EXPECT_FALSE(large.IsBound());
    TakeAndIgnore(BoundFunction<void()>([tracked]() {}));
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

// Arrays relocate their elements by bytes while they grow; each element is destroyed once, in
// index order, and copies of the array clone every callable.
TEST(BoundFunctionTest, ArraysOfFunctionsGrowCopyAndDestroyInOrder) {
  int live = 0;
  {
    GrowableArray<BoundFunction<int()>> array;
    GrowableArray<BoundFunction<int()>, 4> inlineArray;
    for (int i = 0; i < 40; ++i) {
      Tracked tracked(&live);
      std::string text(static_cast<size_t>(i % 3) * 20, 'z');  // empty ones fit the small form
      BoundFunction<int()> function;
      if (i % 2 == 0) {
        function = [i, tracked]() { return i; };
      } else {
        function = [i, tracked, text]() { return i + static_cast<int>(text.size()); };
      }
      // Add must come before the move below, which leaves function unbound. The copy and the moved
      // original account for two live captures per round, 80 in all.
      inlineArray.Add(function);
      new (array) BoundFunction<int()>(std::move(function));
    }
    EXPECT_EQ(live, 80);
    GrowableArray<BoundFunction<int()>> copy;
    copy = array;
    EXPECT_EQ(live, 120);
    for (int i = 0; i < 40; ++i) {
      // Only odd indices capture the text: 5 gives 5 + 2 * 20 = 45, while 4 gives just 4.
      const int expected = i + (i % 2 == 1 ? (i % 3) * 20 : 0);
      EXPECT_EQ(array[i].Invoke(), expected);
      EXPECT_EQ(copy[i].Invoke(), expected);
      EXPECT_EQ(inlineArray[i].Invoke(), expected);
    }
    copy = GrowableArray<BoundFunction<int()>>();
    EXPECT_EQ(live, 80);
  }
  EXPECT_EQ(live, 0);

  std::vector<int> destroyed;
  // Keeps the log silent while temporaries and copies die during building. It is declared outside
  // the block, like the log, because the recorders read both as the array is destroyed.
  bool armed = false;
  struct Recorder {
    ~Recorder() {
      if (*armed) log->push_back(id);
    }
    std::vector<int>* log;
    const bool* armed;
    int id;
  };
  {
    GrowableArray<BoundFunction<void()>, 4> ordered;
    for (int i = 0; i < 6; ++i) ordered.Add([r = Recorder{&destroyed, &armed, i}]() { (void)r; });
    armed = true;
  }
  EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(CallableRefTest, CallsTheCallableWhereItLives) {
  int total = 0;
  auto add = [&total](int x) { total += x; return total; };
  CallableRef<int(int)> reference(add);
  EXPECT_EQ(reference.Invoke(2), 2);
  EXPECT_EQ(reference.Invoke(3), 5);

  struct Counter {
    int operator()(int x) { return value += x; }
    int value = 10;
  } counter;
  // The reference stores only the address, so the call changes counter itself: 10 + 5 = 15.
  CallableRef<int(int)> toCounter(counter);
  toCounter.Invoke(5);
  EXPECT_EQ(counter.value, 15);

  ScopedCheckThrows checks;
  CallableRef<int(int)> unbound;
  EXPECT_FALSE(unbound.IsBound());
  EXPECT_THROW(unbound.Invoke(1), CheckFailedError);
}

}  // namespace
}  // namespace keel
