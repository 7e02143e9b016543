/*
 * Exercises callbacks from binding through copying, moving, rebinding and running, looking both at
 * the callback and at the instance behind it. Plain functions, methods and lambdas come first,
 * then callbacks bound weakly to reference-counted objects. The weak tests run once per reference
 * mode and follow the counts on the object's controller before and after its last strong reference
 * goes. The final test repeats weak binding while other threads change the same counts. Results
 * often depend on state left by earlier calls, so the order of calls inside a test matters.
 */
#include "keel/callbacks/callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

using IntCallback = Callback<int(int)>;

int AddOne(int x) { return x + 1; }

struct Adder {
  int Add(int x) { return total += x; }
  int total = 0;
};

TEST(CallbackTest, EachKindCallsItsTarget) {
  Adder adder;
  std::string tag = "lambda";
  struct Case {
    const char* name;
    IntCallback callback;
    int expected;
    bool boundToAdder;
  };
  // The two method rows share one adder, so their order fixes the expected values: the first call
  // takes total from 0 to 5, the second from 5 to 10. The lambda gives 5 * 10 + 6, the length of
  // tag.
  Case cases[] = {
      {"function", IntCallback::BindFunction(&AddOne), 6, false},
      {"fixed method", IntCallback::BindFixedMethod<&Adder::Add>(&adder), 5, true},
      {"raw method", IntCallback::BindRawMethod(&adder, &Adder::Add), 10, true},
      {"lambda", IntCallback::BindLambda([tag](int x) { return x * 10 + static_cast<int>(tag.size()); }),
       56, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.callback.IsBound());
    EXPECT_NE(c.callback.GetHandle(), 0u);
    EXPECT_EQ(c.callback.ExecuteIfBound(5), c.expected);
    IntCallback::Instance* instance = c.callback.GetInstance();
    EXPECT_TRUE(instance->IsSafeToExecute());
    EXPECT_FALSE(instance->IsCompactable());
    EXPECT_EQ(instance->IsBoundToObject(&adder), c.boundToAdder);
    EXPECT_EQ(instance->GetBoundObject(), c.boundToAdder ? &adder : nullptr);
    EXPECT_FALSE(instance->IsBoundToObject(&tag));
    // Passing 0 from here on leaves the adder's total alone, so the result read through the
    // pointer can be compared with a further call.
    EXPECT_TRUE(instance->ExecuteIfSafe(0));
    int result = -1;
    EXPECT_TRUE(instance->ExecuteIfSafeWithResult(&result, 0));
    EXPECT_EQ(result, c.callback.ExecuteIfBound(0));
  }
  EXPECT_NE(cases[0].callback.GetHandle(), cases[1].callback.GetHandle());
  int calls = 0;
  const Callback<void()> noResult = Callback<void()>::BindLambda([&calls] { ++calls; });
  // With a void signature there is no result to store, so a null result pointer is accepted.
  EXPECT_TRUE(noResult.GetInstance()->ExecuteIfSafeWithResult(nullptr));
  EXPECT_EQ(calls, 1);
}

TEST(CallbackTest, TheCallHelperLendsABoundCallbackForOneCall) {
  Adder adder;
  IntCallback kept;
  int calls = 0;
  const BoundFunction<void(const IntCallback&)> function = [&](const IntCallback& callback) {
    ++calls;
    // The adder's total grows by 4 per call, so it is 4 in the first and 8 in the second.
    EXPECT_EQ(callback.ExecuteIfBound(4), 4 * calls);
    EXPECT_TRUE(callback.GetInstance()->IsBoundToObject(&adder));
    // Keeps a copy beyond the call; it stays bound to the same adder, whose total of 8 then
    // becomes 9.
    kept = callback;
  };
  CallbackCallHelper::CallWithBoundCallback(function, &adder, &Adder::Add);
  CallbackCallHelper::CallWithBoundCallback(function, &adder, &Adder::Add);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(kept.ExecuteIfBound(1), 9);  // the copy outlives the lent callback
  ScopedCheckThrows throws;
  // The null object is rejected before the function is invoked, which is why calls stays at 2.
  EXPECT_THROW(CallbackCallHelper::CallWithBoundCallback(function, static_cast<Adder*>(nullptr),
                                                         &Adder::Add),
               CheckFailedError);
  EXPECT_EQ(calls, 2);
}

TEST(CallbackTest, NullTargetsGiveUnboundCallbacks) {
  EXPECT_FALSE(IntCallback::BindFunction(nullptr).IsBound());
  EXPECT_FALSE(IntCallback::BindRawMethod<Adder>(nullptr, &Adder::Add).IsBound());
  // An empty function wrapper counts as a null target, although it is passed as a callable object.
  EXPECT_FALSE(IntCallback::BindLambda(BoundFunction<int(int)>()).IsBound());
  IntCallback unbound;
  EXPECT_EQ(unbound.GetHandle(), 0u);
  EXPECT_EQ(unbound.GetInstance(), nullptr);
  // Running an unbound callback is allowed and yields the zero value of the return type: 0 here,
  // false for bool.
  EXPECT_EQ(unbound.ExecuteIfBound(3), 0);
  Callback<bool()> flag;
  EXPECT_FALSE(flag.ExecuteIfBound());
}

TEST(CallbackTest, CopiesKeepTheHandleAndCloneTheTarget) {
  int calls = 0;
  // The captured count belongs to each clone, while calls is captured by reference and so is
  // shared by all of them.
  IntCallback original = IntCallback::BindLambda([&calls, count = 0](int x) mutable {
    ++calls;
    return x + ++count;
  });
  IntCallback copy(original);
  EXPECT_EQ(copy.GetHandle(), original.GetHandle());
  EXPECT_NE(copy.GetInstance(), original.GetInstance());
  EXPECT_EQ(original.ExecuteIfBound(10), 11);
  EXPECT_EQ(original.ExecuteIfBound(10), 12);
  EXPECT_EQ(copy.ExecuteIfBound(10), 11);  // its own count
  EXPECT_EQ(calls, 3);

  // Copying over a bound callback destroys the old target first; an unbound source unbinds.
  IntCallback other = IntCallback::BindFunction(&AddOne);
  other = original;
  EXPECT_EQ(other.GetHandle(), original.GetHandle());
  other = IntCallback();
  EXPECT_FALSE(other.IsBound());
  const IntCallback& otherAlias = other;
  other = otherAlias;  // assigning a callback to itself changes nothing
  const IntCallback& originalAlias = original;
  original = originalAlias;
  // Two earlier calls left this target's count at 2, so 0 + 3 proves that self-assignment neither
  // destroyed nor reset it.
  EXPECT_EQ(original.ExecuteIfBound(0), 3);

  IntCallback moved(std::move(original));
  EXPECT_FALSE(original.IsBound());
  EXPECT_EQ(moved.GetHandle(), copy.GetHandle());
}

TEST(CallbackTest, RebindingOfTheSameSizeReusesTheBlock) {
  Adder a;
  Adder b;
  IntCallback first = IntCallback::BindRawMethod(&a, &Adder::Add);
  IntCallback second = IntCallback::BindRawMethod(&b, &Adder::Add);
  // Remembered before the assignment, so that an equal address afterwards shows the new target was
  // placed in the old one's storage.
  IntCallback::Instance* block = first.GetInstance();
  first = second;
  EXPECT_EQ(first.GetInstance(), block);
  EXPECT_TRUE(first.GetInstance()->IsBoundToObject(&b));
  first.ExecuteIfBound(4);
  EXPECT_EQ(b.total, 4);
  EXPECT_EQ(a.total, 0);
}

// Target for the weak binding tests. It reports its destruction through a counter owned by the
// test, which can still be read once the object is gone.
template <RefMode Mode>
struct Watched : WeakSelfReference<Watched<Mode>, Mode> {
  explicit Watched(int* destroyed) : destroyed(destroyed) {}
  ~Watched() { ++*destroyed; }
  int Scale(int x) { return x * factor; }
  int* destroyed;
  int factor = 3;
};

template <typename T>
class WeakMethodTest : public testing::Test {};
// Typed tests are parameterised by types, so each reference mode is wrapped in one and read back
// through its value member.
struct ThreadSafeMode : std::integral_constant<RefMode, RefMode::kThreadSafe> {};
struct SingleThreadedMode : std::integral_constant<RefMode, RefMode::kSingleThreaded> {};
using Modes = testing::Types<ThreadSafeMode, SingleThreadedMode>;
TYPED_TEST_SUITE(WeakMethodTest, Modes);

TYPED_TEST(WeakMethodTest, RunsOnlyWhileTheObjectLives) {
  constexpr RefMode kMode = TypeParam::value;
  int destroyed = 0;
  CountedRef<Watched<kMode>, kMode> owner = MakeCounted<Watched<kMode>, kMode>(&destroyed);
  Watched<kMode>* object = owner.Get();
  auto* controller = owner.GetController();
  IntCallback callback = IntCallback::BindWeakObjectMethod(object, &Watched<kMode>::Scale);
  // The binding holds a weak unit and leaves the strong count as it was.
  EXPECT_EQ(controller->SharedCount(), 1);
  EXPECT_EQ(controller->WeakCount(), 3);  // the strong unit, the self-reference, the callback
  // The copy takes its own weak binding, so both callbacks must notice the object's death
  // independently.
  IntCallback copy(callback);
  EXPECT_EQ(copy.GetHandle(), callback.GetHandle());
  EXPECT_EQ(callback.ExecuteIfBound(2), 6);
  int result = 0;
  EXPECT_TRUE(callback.GetInstance()->ExecuteIfSafeWithResult(&result, 3));
  EXPECT_EQ(result, 9);
  EXPECT_TRUE(callback.GetInstance()->IsBoundToObject(object));
  EXPECT_FALSE(callback.GetInstance()->IsBoundToObject(nullptr));
  EXPECT_EQ(callback.GetInstance()->GetBoundObject(), object);
  EXPECT_FALSE(callback.GetInstance()->IsCompactable());

  // Drops the only strong reference: the object is destroyed here, while the weak units held by
  // the callbacks keep the controller readable.
  owner.Release();
  EXPECT_EQ(destroyed, 1);  // the callbacks did not keep it alive
  for (IntCallback* c : {&callback, &copy}) {
    IntCallback::Instance* instance = c->GetInstance();
    EXPECT_FALSE(instance->IsSafeToExecute());
    EXPECT_TRUE(instance->IsCompactable());
    EXPECT_FALSE(instance->ExecuteIfSafe(2));
    int untouched = -1;
    EXPECT_FALSE(instance->ExecuteIfSafeWithResult(&untouched, 2));
    EXPECT_EQ(untouched, -1);
    // A dead target reads as null, so the instance now matches nullptr and no longer the old
    // address. That address is only compared, never dereferenced.
    EXPECT_TRUE(instance->IsBoundToObject(nullptr));
    EXPECT_FALSE(instance->IsBoundToObject(object));
    EXPECT_EQ(instance->GetBoundObject(), nullptr);
    EXPECT_EQ(c->ExecuteIfBound(2), 0);
  }
  ScopedCheckThrows checks;
  // Unlike the calls above, which decline quietly, Execute requires a live object and fails a
  // check without one.
  EXPECT_THROW(callback.GetInstance()->Execute(2), CheckFailedError);
  // The controller goes with the last callback (the leak check sees it otherwise).
}

TYPED_TEST(WeakMethodTest, BindingAnObjectNotHeldByACountedRefIsACheckedError) {
  constexpr RefMode kMode = TypeParam::value;
  int destroyed = 0;
  // Built on the stack rather than by MakeCounted, so no controller exists for a weak binding to
  // count on.
  Watched<kMode> loose(&destroyed);
  ScopedCheckThrows checks;
  EXPECT_THROW(IntCallback::BindWeakObjectMethod(&loose, &Watched<kMode>::Scale), CheckFailedError);
}

// A thread-safe controller is shared with threads that copy and drop references meanwhile:
// binding, running and dropping weak callbacks must count with the controller's own atomic
// operations, or counts get lost.
TEST(CallbackTest, WeakBindingsCountAtomicallyOnThreadSafeObjects) {
  using Object = Watched<RefMode::kThreadSafe>;
  int destroyed = 0;
  CountedRef<Object> owner = MakeCounted<Object>(&destroyed);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Each thread keeps raising and lowering both the strong and the weak count until told to stop,
  // competing with the loop below.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&owner, &stop]() {
      while (!stop.load()) {
        CountedRef<Object> copy(owner);
        WeakCountedRef<Object> weak(copy);
      }
    });
  }
  int total = 0;
  for (int i = 0; i < 20000; ++i) {
    IntCallback callback = IntCallback::BindWeakObjectMethod(owner.Get(), &Object::Scale);
    IntCallback copy(callback);
    total += copy.ExecuteIfBound(1);
  }
  stop.store(true);
  // The threads read owner by reference, so they must finish before the counts are checked and
  // owner is released.
  for (std::thread& thread : threads) thread.join();
  // Each of the 20000 rounds adds 1 * 3; a call that wrongly found the object dead would add 0.
  EXPECT_EQ(total, 60000);
  EXPECT_EQ(owner.GetController()->SharedCount(), 1);
  // What remains is the strong unit and the object's self-reference; a lost update would leave
  // another number.
  EXPECT_EQ(owner.GetController()->WeakCount(), 2);
  owner.Release();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace keel
