/*
 * Checks ThreadRegistry on instances of the tests' own, filled with fake thread objects, and then
 * the well-known thread predicates with real threads. The registry tests cover reused ids, the
 * move of the map out of its inline space, walks and ticking. The predicates and fixed names read
 * process-wide slots and ids, so those tests record the calling thread as the main one first and
 * empty what they set before they end.
 */
#include "keel/tasks/thread_registry.h"

#include <gtest/gtest.h>

#include <string>

#include <memory>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/string_format.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_testing.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

// Copies the characters, so the result may outlive the temporary that FindThreadName returns.
std::u16string Text(const WideString& text) { return std::u16string(text.Chars()); }

// Finds the object by walking all entries under the registry's lock; null means that the id is not
// registered.
ThreadObject* Registered(ThreadRegistry& registry, uint32 id) {
  ThreadObject* found = nullptr;
  registry.ForEachThread([&found, id](uint32 entryId, ThreadObject* thread) {
    if (entryId == id) found = thread;
  });
  return found;
}

TEST(ThreadRegistryTest, ALiveIdKeepsItsFirstObjectAndAnEndedOneIsReplaced) {
  ThreadRegistry registry;
  FakeThread first(u"First");
  FakeThread second(u"Second");
  registry.AddThread(42, &first);
  registry.AddThread(42, &second);
  EXPECT_EQ(Registered(registry, 42), &first);
  EXPECT_EQ(Text(registry.FindThreadName(42)), u"First");

  first.Finish();  // its thread is gone, and the system may give id 42 to another
  registry.AddThread(42, &second);
  EXPECT_EQ(Registered(registry, 42), &second);
  EXPECT_EQ(registry.CollectThreads().Count(), 1);

  // RemoveThread searches by object, not by id, so first cannot take away the entry that second
  // now has under 42.
  registry.RemoveThread(&first);  // no longer registered: nothing changes
  EXPECT_EQ(Registered(registry, 42), &second);
  registry.RemoveThread(&second);
  EXPECT_EQ(Registered(registry, 42), nullptr);
  EXPECT_TRUE(registry.FindThreadName(42).IsEmpty());
}

TEST(ThreadRegistryTest, The257thThreadMovesTheMapToTheHeapAndLookupsStillWork) {
  ThreadRegistry registry;
  std::vector<std::unique_ptr<FakeThread>> threads;
  for (uint32 i = 0; i < 257; ++i) {
    threads.push_back(std::make_unique<FakeThread>(StringFormat(u"T%u", i).Chars()));
    // Ids 128 apart share a bucket while there are 128 of them.
    registry.AddThread(1000 + i * 128, threads.back().get());
    // With i at 255 the 256th thread is added and the map is still inline; i at 256 adds the 257th
    // and moves it.
    EXPECT_EQ(registry.KeepsThreadsInline(), i < 256) << i;
  }
  for (uint32 i = 0; i < 257; ++i) {
    EXPECT_EQ(Text(registry.FindThreadName(1000 + i * 128)), Text(StringFormat(u"T%u", i))) << i;
  }
  EXPECT_EQ(registry.CollectThreads().Count(), 257);
  for (auto& thread : threads) registry.RemoveThread(thread.get());
  EXPECT_EQ(registry.CollectThreads().Count(), 0);
}

TEST(ThreadRegistryTest, WalksSeeEveryEntryAndMayNotChangeTheMap) {
  ScopedCheckThrows throws;
  ThreadRegistry registry;
  FakeThread a;
  FakeThread b;
  registry.AddThread(1, &a);
  registry.AddThread(2, &b);
  int visits = 0;
  registry.ForEachThread([&visits](uint32, ThreadObject*) { ++visits; });
  EXPECT_EQ(visits, 2);
  EXPECT_THROW(registry.ForEachThread({}), CheckFailedError);
  FakeThread c;
  // The add itself goes through, on the lock this thread already holds: the count goes from 2 to 3
  // and the check after the callback throws. So c stays registered and has to be removed below.
  EXPECT_THROW(registry.ForEachThread([&](uint32, ThreadObject*) { registry.AddThread(3, &c); }),
               CheckFailedError);
  registry.RemoveThread(&a);
  registry.RemoveThread(&b);
  registry.RemoveThread(&c);
  EXPECT_THROW(registry.AddThread(4, nullptr), CheckFailedError);
}

TEST(ThreadRegistryTest, TickingDoesNothingWhileThreadsRun) {
  // TickTickedThreads returns at once only when this holds; without threads it would tick the
  // ticked object.
  ASSERT_TRUE(IsMultithreadingEnabled());
  ThreadRegistry registry;
  FakeThread real(u"Real", kThreadKindReal);
  FakeThread ticked(u"Ticked", kThreadKindTicked);
  registry.AddThread(7, &real);
  registry.AddThread(8, &ticked);
  registry.TickTickedThreads();  // with threads nothing is ticked, a ticked thread neither
  EXPECT_EQ(real.ticks.load(), 0);
  EXPECT_EQ(ticked.ticks.load(), 0);
  registry.RemoveThread(&real);
  registry.RemoveThread(&ticked);
}

TEST(ThreadRegistryTest, TheMainAndSecondNamedThreadsHaveFixedNames) {
  RecordMainThread();
  EXPECT_EQ(Text(ThreadNameById(CurrentThreadId())), u"MainThread");
  const uint32 unusedId = 0x7ffffff0u;  // above any kernel thread id
  EXPECT_TRUE(ThreadNameById(unusedId).IsEmpty());
  SetSecondNamedThreadId(unusedId);
  EXPECT_EQ(Text(ThreadNameById(unusedId)), u"SecondThread");
  SetSecondNamedThreadId(0);
  EXPECT_TRUE(ThreadNameById(unusedId).IsEmpty());
  // The second named id is 0 again here, so without the test for 0 in ThreadNameById this would
  // answer SecondThread.
  EXPECT_TRUE(ThreadNameById(0).IsEmpty());
  EXPECT_TRUE(IsThreadRegistryInUse());
  EXPECT_FALSE(IsThreadRegistryDestroyed());
}

// The predicates from a thread object's own thread and from here.
TEST(WellKnownThreadsTest, PredicatesTellTheCallerWhichThreadItIs) {
  RecordMainThread();
  // Asks the predicates on the probe's thread, then enters the base Run, which reports the start
  // and holds the thread until Release, so the same questions can be put from the main thread
  // meanwhile.
  struct Probe final : RecordingRunnable {
    Probe() : RecordingRunnable(true) {}
    uint32 Run() override {
      inAuxOne = IsInAuxThreadOne();
      inAuxTwo = IsInAuxThreadTwoOrInactive();
      offMain = IsOffMainThreadOrAuxTwoInactive();
      inSecond = IsInSecondNamedThread() && IsInSecondNamedThreadForward();
      inThird = IsInThirdNamedThread();
      inAuxThree = IsInAuxThreadThree();
      return RecordingRunnable::Run();
    }
    std::atomic<bool> inAuxOne{false}, inAuxTwo{false}, offMain{false}, inSecond{false},
        inThird{false}, inAuxThree{false};
  };
  Probe probe;
  // Created suspended, because its id is needed to fill the slots before Run reads them.
  ThreadObject* thread =
      ThreadObject::Create(&probe, u"Probe", 0, kThreadPriorityNormal, kAllProcessorsMask,
                           kThreadCreateSuspended);
  ASSERT_NE(thread, nullptr);
  SetAuxThreadOne(thread, false);
  SetAuxThreadTwo(thread, false);
  SetSecondNamedThreadId(thread->ThreadId());
  SetThirdNamedThreadId(thread->ThreadId());
  SetAuxThreadThreeId(thread->ThreadId());
  thread->Suspend(false);
  probe.WaitUntilRunning();
  EXPECT_TRUE(IsAuxThreadOneActive());
  EXPECT_FALSE(IsInAuxThreadOne());
  EXPECT_FALSE(IsInAuxThreadTwoOrInactive());
  // False since slot two is active and the caller is the main thread; either one changing would
  // make it true.
  EXPECT_FALSE(IsOffMainThreadOrAuxTwoInactive());
  EXPECT_FALSE(IsInSecondNamedThread());
  EXPECT_FALSE(IsInThirdNamedThread());
  EXPECT_TRUE(IsAuxThreadThreeKnown());
  EXPECT_FALSE(IsInAuxThreadThree());
  probe.Release();
  thread->WaitForCompletion();
  EXPECT_TRUE(probe.inAuxOne && probe.inAuxTwo && probe.offMain && probe.inSecond &&
              probe.inThird && probe.inAuxThree);

  // Inactive or empty slots: the main thread answers for slot one, slot two answers true.
  SetAuxThreadOne(thread, true);
  SetAuxThreadTwo(nullptr, false);
  EXPECT_FALSE(IsAuxThreadOneActive());
  EXPECT_TRUE(IsInAuxThreadOne());
  EXPECT_TRUE(IsInAuxThreadTwoOrInactive());
  EXPECT_TRUE(IsOffMainThreadOrAuxTwoInactive());
  CheckOnMainThread();
  // The slots keep plain pointers for the whole process, so they are emptied before the object is
  // deleted.
  SetAuxThreadOne(nullptr, false);
  SetSecondNamedThreadId(0);
  SetThirdNamedThreadId(0);
  SetAuxThreadThreeId(0);
  EXPECT_FALSE(IsInThirdNamedThread());
  EXPECT_FALSE(IsAuxThreadThreeKnown());
  delete thread;
}

TEST(WellKnownThreadsTest, CheckOnMainThreadFailsElsewhereOnceTheMainThreadIsKnown) {
  RecordMainThread();
  ScopedCheckThrows throws;
  struct Checker final : Runnable {
    uint32 Run() override {
      // The exception has to be caught on the thread that threw it; only the flag travels back.
      try {
        CheckOnMainThread();
      } catch (const CheckFailedError&) {
        threw = true;
      }
      return 0;
    }
    // Read only after WaitForCompletion, so it needs no atomic.
    bool threw = false;
  } checker;
  ThreadObject* thread = ThreadObject::Create(&checker, u"Checker");
  ASSERT_NE(thread, nullptr);
  thread->WaitForCompletion();
  EXPECT_TRUE(checker.threw);
  delete thread;
}

}  // namespace
}  // namespace keel
