/*
 * Checks that counted references destroy their object when the last strong reference goes, and
 * delete its controller only once no weak one is left. MakeProbe ties a Probe to a CountingBlock,
 * and both report into a Tally that the test still holds after they are gone. A Tally or plain int
 * counter is declared before the references that write to it, so that it outlives them. Later
 * tests cover the factories, self references, intrusive counts and removal from a GrowableArray,
 * and the last one releases and pins from eight threads.
 */
#include "keel/containers/counted_ref.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/name_value.h"
#include "keel/containers/growable_array.h"

namespace keel {
namespace {

// Counts what happens to one object and its controller.
struct Tally {
  // Atomic because in the stress test whichever worker drops the last count writes here while the
  // others read it.
  std::atomic<int> destroyed{0};
  std::atomic<int> deleted{0};
};

struct Probe {
  explicit Probe(Tally* t) : tally(t) {}
  ~Probe() { tally->destroyed.fetch_add(1); }
  Tally* tally;
  int value = 7;
};

// A controller of the caller's own kind, so that the tests can see DeleteThis run.
template <RefMode Mode>
class CountingBlock final : public RefCountBlock<Mode> {
 public:
  CountingBlock(Probe* object, Tally* tally) : object_(object), tally_(tally) {}

 private:
  void DestroyObject() override { delete object_; }
  void DeleteThis() override {
    // Copied out first, since tally_ is part of the block and cannot be read once the block is
    // deleted. The count goes up after the delete, so deleted == 1 means that the block is really
    // gone.
    Tally* tally = tally_;
    delete this;
    tally->deleted.fetch_add(1);
  }
  Probe* object_;
  Tally* tally_;
};

// Probe and block report into the same tally, and the block deletes the probe through its own
// pointer. The returned reference is the only holder, with a strong count of 1.
template <RefMode Mode>
CountedRef<Probe, Mode> MakeProbe(Tally* tally) {
  Probe* probe = new Probe(tally);
  return CountedRef<Probe, Mode>::Adopt(probe, new CountingBlock<Mode>(probe, tally));
}

template <typename ModeTag>
class CountedRefTest : public ::testing::Test {
 protected:
  static constexpr RefMode kMode = ModeTag::value;
  using Ref = CountedRef<Probe, kMode>;
  using Weak = WeakCountedRef<Probe, kMode>;
};

using Modes = ::testing::Types<std::integral_constant<RefMode, RefMode::kThreadSafe>,
                               std::integral_constant<RefMode, RefMode::kSingleThreaded>>;
TYPED_TEST_SUITE(CountedRefTest, Modes);

TYPED_TEST(CountedRefTest, LastStrongReleaseWithWeakAliveDestroysOnlyTheObject) {
  Tally tally;
  typename TestFixture::Ref strong = MakeProbe<TestFixture::kMode>(&tally);
  typename TestFixture::Weak weak(strong);
  // Kept as a raw pointer because strong has no controller to give after its release. It is valid
  // only while weak holds the block, so nothing reads through it after weak.Release().
  auto* controller = strong.GetController();
  EXPECT_EQ(controller->SharedCount(), 1);
  // One weak reference gives 2 because the strong references together hold one weak unit, which
  // keeps the controller alive while it destroys the object. Releasing strong takes the counts
  // from 1 and 2 to 0 and 1; releasing weak takes the last unit and deletes the controller.
  EXPECT_EQ(controller->WeakCount(), 2);

  strong.Release();
  EXPECT_TRUE(strong.IsEmpty());
  EXPECT_EQ(tally.destroyed.load(), 1);
  EXPECT_EQ(tally.deleted.load(), 0);
  EXPECT_EQ(controller->SharedCount(), 0);
  EXPECT_EQ(controller->WeakCount(), 1);

  EXPECT_TRUE(weak.Pin().IsEmpty());  // a strong count of 0 is never raised again
  EXPECT_EQ(controller->SharedCount(), 0);

  weak.Release();
  EXPECT_EQ(tally.deleted.load(), 1);
  EXPECT_EQ(tally.destroyed.load(), 1);
}

TYPED_TEST(CountedRefTest, PinWhileAliveAddsOneStrongCount) {
  Tally tally;
  typename TestFixture::Ref strong = MakeProbe<TestFixture::kMode>(&tally);
  typename TestFixture::Weak weak(strong);
  {
    // The inner scope gives the pinned count back before the next check: 1, then 2, then 1 again.
    typename TestFixture::Ref pinned = weak.Pin();
    ASSERT_FALSE(pinned.IsEmpty());
    EXPECT_EQ(pinned.Get(), strong.Get());
    EXPECT_EQ(strong.GetController()->SharedCount(), 2);
  }
  EXPECT_EQ(strong.GetController()->SharedCount(), 1);
  strong.Release();
  weak.Release();
  EXPECT_EQ(tally.destroyed.load(), 1);
  EXPECT_EQ(tally.deleted.load(), 1);
}

TYPED_TEST(CountedRefTest, CopyAssignmentToItselfOrToTheSameControllerKeepsCounts) {
  Tally tally;
  typename TestFixture::Ref a = MakeProbe<TestFixture::kMode>(&tally);
  typename TestFixture::Ref b = a;
  auto* controller = a.GetController();
  ASSERT_EQ(controller->SharedCount(), 2);

  // a and b hold one count each, so 2 is right after both assignments; a count lost or taken twice
  // would show as 1 or 3.
  typename TestFixture::Ref& alias = a;
  a = alias;
  EXPECT_EQ(controller->SharedCount(), 2);
  a = b;
  EXPECT_EQ(controller->SharedCount(), 2);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(tally.destroyed.load(), 0);
}

TYPED_TEST(CountedRefTest, CopyAssignmentReleasesTheOldObject) {
  Tally first;
  Tally second;
  typename TestFixture::Ref a = MakeProbe<TestFixture::kMode>(&first);
  typename TestFixture::Ref b = MakeProbe<TestFixture::kMode>(&second);
  a = b;
  EXPECT_EQ(first.destroyed.load(), 1);
  EXPECT_EQ(first.deleted.load(), 1);
  EXPECT_EQ(b.GetController()->SharedCount(), 2);
  EXPECT_EQ(second.destroyed.load(), 0);
}

TYPED_TEST(CountedRefTest, MoveAssignmentBetweenReferencesOfOneControllerChangesNothing) {
  Tally tally;
  typename TestFixture::Ref a = MakeProbe<TestFixture::kMode>(&tally);
  typename TestFixture::Ref b = a;
  auto* controller = a.GetController();

  // Both references already share the controller, so nothing is handed over and each keeps its
  // count. Emptying b without a release would leave 2 counts for one holder, and the object would
  // never be destroyed.
  a = std::move(b);
  EXPECT_EQ(controller->SharedCount(), 2);
  EXPECT_FALSE(b.IsEmpty());  // NOLINT: the source still holds its own reference
  EXPECT_EQ(b.GetController(), controller);

  typename TestFixture::Ref& alias = a;
  a = std::move(alias);
  EXPECT_EQ(controller->SharedCount(), 2);
  EXPECT_FALSE(a.IsEmpty());
}

TYPED_TEST(CountedRefTest, MovingFromAnEmptyReferenceReleasesTheDestination) {
  Tally tally;
  typename TestFixture::Ref a = MakeProbe<TestFixture::kMode>(&tally);
  typename TestFixture::Ref empty;
  a = std::move(empty);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetController(), nullptr);
  EXPECT_EQ(tally.destroyed.load(), 1);
  EXPECT_EQ(tally.deleted.load(), 1);

  empty.Release();  // releasing an empty reference does nothing
  EXPECT_TRUE(empty.IsEmpty());
}

TYPED_TEST(CountedRefTest, MoveAssignmentTakesTheSourceAndLeavesItEmpty) {
  Tally first;
  Tally second;
  typename TestFixture::Ref a = MakeProbe<TestFixture::kMode>(&first);
  typename TestFixture::Ref b = MakeProbe<TestFixture::kMode>(&second);
  Probe* secondObject = b.Get();
  // The count moves along with the pointer: the second probe stays at 1, where a copy would give
  // 2.
  a = std::move(b);
  EXPECT_EQ(first.destroyed.load(), 1);
  EXPECT_EQ(a.Get(), secondObject);
  EXPECT_EQ(a.GetController()->SharedCount(), 1);
  // The source holds no count any more, so it must not keep pointing at the object.
  EXPECT_TRUE(b.IsEmpty());  // NOLINT
  EXPECT_EQ(b.GetController(), nullptr);
}

struct Base {
  virtual ~Base() = default;
  int baseValue = 1;
};
struct Derived : Base {
  explicit Derived(int* destroyed) : destroyed(destroyed) {}
  ~Derived() override { ++*destroyed; }
  int* destroyed;
};

TEST(CountedRefFactoryTest, SameBlockAndSeparateControllersDestroyTheirObjects) {
  int destroyed = 0;
  {
    // The reference to Derived becomes one to Base and leaves no count behind, hence 1. Derived's
    // destructor must still run exactly once, after both base and copy have left the scope.
    CountedRef<Base, RefMode::kSingleThreaded> base = MakeCounted<Derived, RefMode::kSingleThreaded>(&destroyed);
    EXPECT_EQ(base->baseValue, 1);
    EXPECT_EQ(base.GetController()->SharedCount(), 1);
    CountedRef<Base, RefMode::kSingleThreaded> copy = base;
    EXPECT_EQ(base.GetController()->SharedCount(), 2);
  }
  EXPECT_EQ(destroyed, 1);
  {
    auto owned = CountedRef<Derived>::Own(new Derived(&destroyed));
    CountedRef<Base> base = std::move(owned);
    EXPECT_TRUE(owned.IsEmpty());  // NOLINT
    EXPECT_EQ(base.GetController()->SharedCount(), 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(CountedRefFactoryTest, NullObjectIsACheckedError) {
  ScopedCheckThrows checks;
  EXPECT_THROW(CountedRef<Base>::Own(nullptr), CheckFailedError);
}

class SelfHanded : public WeakSelfReference<SelfHanded, RefMode::kSingleThreaded> {
 public:
  explicit SelfHanded(int* destroyed) : destroyed_(destroyed) {}
  ~SelfHanded() { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(WeakSelfReferenceTest, NewObjectHasWeakCountTwoAndHandsOutReferences) {
  int destroyed = 0;
  {
    auto ref = MakeCounted<SelfHanded, RefMode::kSingleThreaded>(&destroyed);
    EXPECT_EQ(ref.GetController()->SharedCount(), 1);
    // One unit stands for the strong references together, the other for the object's weak
    // reference to itself. ToCountedRef then raises the strong count from 1 to 2.
    EXPECT_EQ(ref.GetController()->WeakCount(), 2);
    CountedRef<SelfHanded, RefMode::kSingleThreaded> again = ref->ToCountedRef();
    EXPECT_EQ(again.Get(), ref.Get());
    EXPECT_EQ(ref.GetController()->SharedCount(), 2);
  }
  EXPECT_EQ(destroyed, 1);  // the object's own weak unit does not keep it alive
}

TEST(WeakSelfReferenceTest, ObjectNotHeldByAReferenceCannotHandOneOut) {
  int destroyed = 0;
  // It lives on the stack and was never given to a reference, so there is no controller whose
  // count could be raised.
  SelfHanded loose(&destroyed);
  ScopedCheckThrows checks;
  EXPECT_THROW(loose.ToCountedRef(), CheckFailedError);
}

struct Counted : IntrusiveCounted<RefMode::kThreadSafe> {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() override { ++*destroyed; }
  int* destroyed;
};

// The counter lives outside the object because the second Release deletes it; after that only
// destroyed may be read.
TEST(IntrusiveCountedTest, ReleaseDeletesAtZeroAndReturnsTheNewCount) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  object->AddRef();
  object->AddRef();
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(IntrusiveCountedDeathTest, DestroyingAReferencedObjectIsACheckedError) {
  int destroyed = 0;
  // EXPECT_DEATH runs the block in a child process. There the scope ends with a count of 1, and
  // the check ends the child, not this test run.
  EXPECT_DEATH(
      {
        Counted object(&destroyed);
        object.AddRef();
      },
      "destroyed while referenced");
}

template <RefMode Mode>
struct CopyableCounted : IntrusiveCounted<Mode> {
  CopyableCounted(int value, int* destroyed) : value(value), destroyed(destroyed) {}
  ~CopyableCounted() override { ++*destroyed; }
  int value;
  int* destroyed;
};

template <typename Counted>
class IntrusiveCountedCopyTest : public ::testing::Test {};
using BothCountModes = ::testing::Types<CopyableCounted<RefMode::kThreadSafe>,
                                        CopyableCounted<RefMode::kSingleThreaded>>;
TYPED_TEST_SUITE(IntrusiveCountedCopyTest, BothCountModes);

// A copied count of 2 would make the stack copy's destructor look like the destruction of a
// referenced object, and second would outlive its one holder. All copies share one counter, which
// goes to 1 with copy, 2 with second and 3 with held.
TYPED_TEST(IntrusiveCountedCopyTest, ACopyOfAHeldObjectStartsUnreferenced) {
  int destroyed = 0;
  auto* held = new TypeParam(7, &destroyed);
  held->AddRef();
  held->AddRef();
  {
    TypeParam copy(*held);  // a value copy: destroyed at the end of the scope
    EXPECT_EQ(copy.value, 7);
    EXPECT_EQ(copy.RefCount(), 0);
  }
  EXPECT_EQ(destroyed, 1);
  auto* second = new TypeParam(*held);
  EXPECT_EQ(held->RefCount(), 2);
  second->AddRef();
  EXPECT_EQ(second->Release(), 0);  // its one holder lets it go
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(held->Release(), 1);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(destroyed, 3);
}

// If the assignment copied the source's count of 1, the target's first Release would delete it
// while its second holder still relied on it.
TYPED_TEST(IntrusiveCountedCopyTest, AssignmentCopiesTheValueAndKeepsTheTargetsCount) {
  int destroyed = 0;
  auto* source = new TypeParam(3, &destroyed);
  source->AddRef();
  auto* target = new TypeParam(1, &destroyed);
  target->AddRef();
  target->AddRef();
  *target = *source;
  EXPECT_EQ(target->value, 3);
  EXPECT_EQ(target->RefCount(), 2);
  EXPECT_EQ(source->RefCount(), 1);
  EXPECT_EQ(source->Release(), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(target->Release(), 1);
  EXPECT_EQ(target->Release(), 0);
  EXPECT_EQ(destroyed, 2);
}

TEST(OptionalCountedRefTest, ResetReleasesOnlyWhenSet) {
  Tally tally;
  OptionalCountedRef<CountedRef<Probe>> optional;
  optional.Reset();
  EXPECT_FALSE(optional.IsSet());
  optional.Set(MakeProbe<RefMode::kThreadSafe>(&tally));
  EXPECT_TRUE(optional.IsSet());
  optional.Reset();
  EXPECT_FALSE(optional.IsSet());
  EXPECT_TRUE(optional.Value().IsEmpty());
  EXPECT_EQ(tally.destroyed.load(), 1);
  EXPECT_EQ(tally.deleted.load(), 1);
}

TEST(CountedRefArrayTest, RemoveReleasesEveryReferenceToTheObjectAndKeepsTheOrder) {
  using Ref = CountedRef<Probe, RefMode::kSingleThreaded>;
  Tally a, b, c;
  GrowableArray<Ref> array;
  Ref refA = MakeProbe<RefMode::kSingleThreaded>(&a);
  Ref refB = MakeProbe<RefMode::kSingleThreaded>(&b);
  Ref refC = MakeProbe<RefMode::kSingleThreaded>(&c);
  // The list holds pointers, so walking it takes no counts. Four of the six adds copy refA, which
  // with refA itself makes 5.
  for (const Ref* ref : {&refA, &refB, &refA, &refC, &refA, &refA}) array.Add(*ref);
  ASSERT_EQ(refA.GetController()->SharedCount(), 5);

  // The array holds A B A C A A. The runs of A are destroyed, giving back four counts, while B and
  // C move down as raw bytes without touching theirs.
  EXPECT_EQ(array.Remove(refA), 4);
  ASSERT_EQ(array.Count(), 2);
  EXPECT_EQ(array[0].Get(), refB.Get());
  EXPECT_EQ(array[1].Get(), refC.Get());
  EXPECT_EQ(refA.GetController()->SharedCount(), 1);
  EXPECT_EQ(array.Remove(refA), 0);

  {
    ScopedCheckThrows checks;
    // Remove destroys and moves elements as it walks, so an item inside the block is refused
    // before the first change. The array therefore still holds B and C for the Clear below.
    EXPECT_THROW(array.Remove(array[0]), CheckFailedError);
  }
  array.Clear(0);  // releases the rest: the array form of ClearCountedRefs
  EXPECT_EQ(refB.GetController()->SharedCount(), 1);
  GrowableArray<Ref> empty;
  EXPECT_EQ(empty.Remove(refA), 0);
}

TEST(CountedRefArrayTest, RemoveAllMatchingDropsEveryElementOfTheKeyAndReleasesItsReference) {
  using Ref = CountedRef<Probe, RefMode::kThreadSafe>;
  struct Named {
    NameValue name;
    Ref ref;
  };
  const NameValue x = NameValue::FromText(u"Group_3");
  const NameValue y = NameValue::FromText(u"Group");  // the same name with another number
  const NameValue z = NameValue::FromText(u"Other");
  Tally tallies[5];
  GrowableArray<Named> array;
  // The key x lands at 0, 2 and 3, y at 1 and z at 4, each with the tally of the same index. The
  // temporary Named is gone after each add, so an element holds the only reference to its probe,
  // and removing it destroys the probe.
  for (int i = 0; const NameValue* name : {&x, &y, &x, &x, &z}) {
    array.Add(Named{*name, MakeProbe<RefMode::kThreadSafe>(&tallies[i++])});
  }

  EXPECT_EQ(array.RemoveAllMatching(x, &Named::name), 3);
  ASSERT_EQ(array.Count(), 2);
  EXPECT_EQ(array[0].name, y);
  EXPECT_EQ(array[1].name, z);
  EXPECT_EQ(array[0].ref->tally, &tallies[1]);
  EXPECT_EQ(array[1].ref->tally, &tallies[4]);
  for (int i : {0, 2, 3}) EXPECT_EQ(tallies[i].destroyed.load(), 1) << i;
  EXPECT_EQ(tallies[1].destroyed.load() + tallies[4].destroyed.load(), 0);
  EXPECT_EQ(array.RemoveAllMatching(x, &Named::name), 0);
}

// Eight threads copy, release and pin one object while the strong references go away under
// them: exactly one thread destroys the object and exactly one deletes the controller, and no
// pin ever succeeds after the object was destroyed.
TEST(CountedRefStressTest, EightThreadsEndWithOneDestroyAndOneDelete) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int trial = 0; trial < 4; ++trial) {
    Tally tally;
    std::atomic<bool> pinnedAfterDestroy{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    {
      CountedRef<Probe> origin = MakeProbe<RefMode::kThreadSafe>(&tally);
      WeakCountedRef<Probe> watcher(origin);
      for (int t = 0; t < kThreads; ++t) {
        // Each worker gets its own strong and weak reference through the init captures. The tally
        // and both atomics are captured by reference, so they must stay alive until the joins.
        threads.emplace_back([&, own = origin, weak = watcher, t]() mutable {
          ready.fetch_add(1);
          while (ready.load() < kThreads) {
          }
          for (int i = 0; i < kRounds; ++i) {
            if (!own.IsEmpty()) {
              CountedRef<Probe> copy = own;
              CountedRef<Probe> second;
              second = copy;
              if (copy->value != 7) pinnedAfterDestroy = true;
            }
            CountedRef<Probe> pinned = weak.Pin();
            // While pinned holds a strong count the object cannot be destroyed, so a nonzero tally
            // here means that Pin raised a count that had already reached 0.
            if (!pinned.IsEmpty() && tally.destroyed.load() != 0) pinnedAfterDestroy = true;
            WeakCountedRef<Probe> weakCopy = weak;
            // Worker t lets go in round 10000 + 97 * t, from 10000 for the first to 10679 for the
            // last. All lie below kRounds, so the workers go on pinning while the strong count
            // falls to 0.
            if (i == kRounds / 2 + t * 97) own.Release();  // strong references go one by one
          }
        });
      }
    }  // the main thread's strong and weak references go before the workers finish
    // A worker's closure keeps its weak reference until the thread ends, so the deleted count is
    // final only after every join.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tally.destroyed.load(), 1);
    EXPECT_EQ(tally.deleted.load(), 1);
    EXPECT_FALSE(pinnedAfterDestroy.load());
  }
}

}  // namespace
}  // namespace keel
