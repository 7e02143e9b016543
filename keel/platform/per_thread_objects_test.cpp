/*
 * Runs per-thread singletons and cleanup lists on real threads, because what matters here happens
 * when a thread first asks for an object and when it ends. Objects made by the tests count their
 * own destruction in process-wide atomics, which a test resets before it relies on the total.
 * Totals are read after join, when the other thread's cleanup is over. Tests of misuse hold a
 * ScopedCheckThrows, so a failed check arrives as a CheckFailedError.
 */
#include "keel/platform/per_thread_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "keel/base/atomics.h"
#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

// Atomic because two threads may delete their objects at the same time.
std::atomic<int> g_destroyed{0};

struct Counter final : InterfaceRoot {
  uint32 creator = CurrentThreadId();
  ~Counter() override { ++g_destroyed; }
};

TEST(PerThreadObjectsTest, TwoThreadsShareOneSlotAndEachGetsItsOwnObject) {
  g_destroyed = 0;
  uint32 slot = kNoThreadLocalSlot;
  std::atomic<int> made{0};
  std::atomic<int> ready{0};
  const auto factory = [&made]() -> InterfaceRoot* {
    ++made;
    return new Counter;
  };
  InterfaceRoot* objects[2] = {};
  uint32 slots[2] = {};
  const auto body = [&](int t) {
    ThreadCleanupList cleanup;
    cleanup.Bind();
    // First barrier: each thread adds one after binding its list, so neither asks for its object
    // before both are ready. The wait tests for less than 2, since a fast thread may already have
    // raised the count to 3.
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();  // both make their first call at once
    objects[t] = TlsSingletonGetOrCreate(factory, &slot);
    slots[t] = Atomics::Load(&slot);  // the other thread may be installing it
    // A second call must find the object already in the slot; made would otherwise pass 2.
    EXPECT_EQ(TlsSingletonGetOrCreate(factory, &slot), objects[t]);
    EXPECT_EQ(static_cast<Counter*>(objects[t])->creator, CurrentThreadId());
    ASSERT_EQ(cleanup.OwnedObjects().Count(), 1);
    EXPECT_EQ(cleanup.OwnedObjects()[0], objects[t]);
    // Second barrier: the count reaches 2 + 2 = 4 once both threads have their objects. Without it
    // one object could be deleted first and its address reused for the other, and the comparison
    // of the two pointers would fail.
    ++ready;
    while (ready.load() < 4) std::this_thread::yield();  // both objects are alive here
    cleanup.DestroyOwnedObjects();
  };
  std::thread first(body, 0), second(body, 1);
  first.join();
  second.join();
  EXPECT_NE(slot, kNoThreadLocalSlot);
  EXPECT_EQ(slots[0], slot);
  EXPECT_EQ(slots[1], slot);
  EXPECT_NE(objects[0], objects[1]);
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(g_destroyed.load(), 2);
  // Both threads have been joined, so nothing uses the slot any more.
  FreeThreadLocalSlot(slot);
}

TEST(PerThreadObjectsTest, WithoutACleanupListNothingIsRegistered) {
  // A new thread has bound no list. The counter can live on the stack because a refused
  // registration takes no ownership.
  std::thread bare([] {
    EXPECT_EQ(CurrentThreadCleanupList(), nullptr);
    Counter counter;
    EXPECT_EQ(RegisterThreadOwnedObject(&counter), nullptr);
  });
  bare.join();
  ThreadCleanupList list;
  list.Bind();
  EXPECT_EQ(CurrentThreadCleanupList(), &list);
  // Registration hands the object to the list, which deletes it below.
  auto* counter = new Counter;
  EXPECT_EQ(RegisterThreadOwnedObject(counter), counter);
  list.DestroyOwnedObjects();
  EXPECT_EQ(CurrentThreadCleanupList(), nullptr);
  // The list keeps its entry after the deletion, but the pointer in it is null.
  EXPECT_EQ(list.OwnedObjects()[0], nullptr);
}

TEST(PerThreadObjectsTest, MisuseIsACheckedError) {
  ScopedCheckThrows throws;
  // Made on the test's thread, which is therefore the owner, so both calls from the other thread
  // must fail.
  ThreadCleanupList list;
  std::thread other([&] {
    EXPECT_THROW(list.Bind(), CheckFailedError);
    EXPECT_THROW(list.DestroyOwnedObjects(), CheckFailedError);
  });
  other.join();
  uint32 slot = kNoThreadLocalSlot;
  // This thread has no object in the new slot, so one must be made and the unbound factory is
  // noticed.
  EXPECT_THROW(TlsSingletonGetOrCreate({}, &slot), CheckFailedError);
  FreeThreadLocalSlot(slot);
}

// Records the test's thread as the main thread; the record stays for the rest of the process,
// which matters only to AllocateTlsSlotOnMainThread.
TEST(PerThreadObjectsTest, MainThreadSlotsComeOnlyFromTheMainThreadOnceItIsKnown) {
  ScopedCheckThrows throws;
  // Must come before the allocations: the thread restriction applies once a main thread is
  // recorded.
  RecordMainThread();
  ASSERT_TRUE(IsMainThreadKnown());
  EXPECT_EQ(MainThreadId(), CurrentThreadId());
  const uint32 slot = AllocateTlsSlotOnMainThread();
  EXPECT_NE(slot, kNoThreadLocalSlot);
  FreeThreadLocalSlot(slot);
  std::thread other([] {
    EXPECT_FALSE(IsInMainThread());
    EXPECT_THROW(AllocateTlsSlotOnMainThread(), CheckFailedError);
    ThreadCleanupList list;  // the cleanup slot is no main-thread slot
    list.Bind();
    list.DestroyOwnedObjects();
  });
  other.join();
}

}  // namespace
}  // namespace keel

namespace keel {
namespace {

// Counts the two derived types below; deleting a plain PerThreadCounter or PerThreadCallableList
// leaves it unchanged.
std::atomic<int> g_kindsDestroyed{0};

struct CountedCounter final : PerThreadCounter {
  ~CountedCounter() override { ++g_kindsDestroyed; }
};

struct CountedRecord final : PerThreadStateRecord {
  ~CountedRecord() override { ++g_kindsDestroyed; }
};

// The three kinds: made on a thread's first use in their own slots, reached through the slot
// accessors, deleted when a thread without a cleanup list ends, and deleted once (by the list)
// when it has one.
TEST(PerThreadKindsTest, KindsAreMadePerThreadAndDeletedWhenItEnds) {
  // The slot is shared by the whole process, so an earlier user may have made it already; the null
  // result is checked only when nobody has.
  if (*GetTlsSingletonSlotA() == kNoThreadLocalSlot) {
    EXPECT_EQ(TryGetTlsSingletonA(), nullptr);
  }
  g_kindsDestroyed = 0;
  PerThreadCounter* mainCounter = &PerThreadCounter::Get();
  mainCounter->value = 7;
  std::thread([&] {
    // Slot A exists by now, but its value belongs to each thread, so the new thread starts with
    // null.
    EXPECT_EQ(TryGetTlsSingletonA(), nullptr);
    PerThreadCounter& counter =
        PerThreadCounter::GetWith([]() -> InterfaceRoot* { return new CountedCounter; });
    EXPECT_NE(&counter, mainCounter);
    EXPECT_EQ(counter.value, 0);
    EXPECT_EQ(counter.CreatorThreadId(), CurrentThreadId());
    EXPECT_EQ(TryGetTlsSingletonA(), &counter);
    // Compared as InterfaceRoot*, the type the factory returns, because the slot hands back an
    // untyped pointer.
    EXPECT_EQ(TlsGetValueForward(*GetTlsSingletonSlotA()), static_cast<InterfaceRoot*>(&counter));
    // Once made, a factory is not used again.
    EXPECT_EQ(&PerThreadCounter::GetWith([]() -> InterfaceRoot* { return nullptr; }), &counter);
    PerThreadStateRecord& record =
        PerThreadStateRecord::GetWith([]() -> InterfaceRoot* { return new CountedRecord; });
    EXPECT_EQ(record.valueA, 0);
    EXPECT_EQ(record.valueB, 1);
    EXPECT_FALSE(record.first.IsValid());
    int ran = 0;
    PerThreadCallableList::Get().callables.Add(BoundFunction<void()>([&ran] { ++ran; }));
    PerThreadCallableList::Get().callables[0].Invoke();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(TryGetTlsSingletonB(), &PerThreadCallableList::Get());
    EXPECT_EQ(TryGetTlsSingletonC(), &record);
  }).join();
  // The thread made three objects, but only the counter and the record are of counting types,
  // hence 2.
  EXPECT_EQ(g_kindsDestroyed.load(), 2);
  EXPECT_EQ(TryGetTlsSingletonA(), mainCounter);
  EXPECT_EQ(mainCounter->value, 7);

  g_kindsDestroyed = 0;
  std::thread([] {
    ThreadCleanupList cleanup;
    cleanup.Bind();
    PerThreadCounter::GetWith([]() -> InterfaceRoot* { return new CountedCounter; });
    EXPECT_EQ(cleanup.OwnedObjects().Count(), 1);
    cleanup.DestroyOwnedObjects();
    // The slot still holds the address of the deleted counter; clearing it leaves nothing there
    // for the thread's end to find.
    TlsSetValueForward(*GetTlsSingletonSlotA(), nullptr);
  }).join();
  // A second deletion at the thread's end would have made this 2.
  EXPECT_EQ(g_kindsDestroyed.load(), 1);
}

TEST(PerThreadKindsTest, AFactoryOfAnotherKindIsACheckedError) {
  // Uses a new thread because the test's thread may still have a counter from the test above, and
  // the factory would then not be called at all.
  std::thread([] {
    ScopedCheckThrows throws;
    EXPECT_THROW(PerThreadCounter::GetWith([]() -> InterfaceRoot* { return new CountedRecord; }),
                 CheckFailedError);
  }).join();
}

}  // namespace
}  // namespace keel
