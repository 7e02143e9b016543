// The thread objects of a process whose command line forbids threads and allows deferred
// creation: a program of its own, since the decision is taken once per process.
#include <gtest/gtest.h>

#include <string>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/command_line.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/callable_thread.h"
#include "keel/tasks/internal/ticked_thread.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_pool.h"
#include "keel/tasks/thread_registry.h"
#include "keel/tasks/thread_testing.h"

namespace keel {
namespace {

std::u16string Text(const WideString& text) { return std::u16string(text.Chars()); }

class NoThreadingEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { CommandLineSet(u"-nothreading -DeferThreadCreation"); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NoThreadingEnvironment);

TEST(NoThreadingTest, TheCommandLineTurnsThreadsOff) {
  EXPECT_FALSE(IsMultithreadingEnabled());
  EXPECT_TRUE(IsDeferredThreadCreationAllowed());
}

TEST(NoThreadingTest, ABodyThatNeedsARealThreadGetsNone) {
  RecordingRunnable runnable;
  EXPECT_EQ(ThreadObject::Create(&runnable, u"NeedsThread"), nullptr);
  EXPECT_EQ(ThreadObject::CreateWithDeferral(&runnable, u"NeedsThread"), nullptr);
  EXPECT_EQ(ThreadObject::Create(nullptr, u"Nothing"), nullptr);
  EXPECT_EQ(runnable.order.load(), 0);
}

TEST(NoThreadingTest, ATickedThreadIsDrivenByTheRegistryTicks) {
  TickableRunnable runnable;
  ThreadObject* thread = ThreadObject::Create(&runnable, u"Ticked");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetThreadKind(), kThreadKindTicked);
  EXPECT_NE(thread->ThreadId() & 0x80000000u, 0u);
  EXPECT_EQ(runnable.initThread.load(), CurrentThreadId());  // Init at creation, here
  EXPECT_TRUE(IsRegistered(thread));
  EXPECT_EQ(Text(ThreadNameById(thread->ThreadId())), u"Ticked");

  GetThreadRegistry().TickTickedThreads();
  GetThreadRegistry().TickTickedThreads();
  EXPECT_EQ(runnable.ticks.load(), 2);
  thread->Suspend(true);
  GetThreadRegistry().TickTickedThreads();
  EXPECT_EQ(runnable.ticks.load(), 2);
  thread->Suspend(false);
  GetThreadRegistry().TickTickedThreads();
  EXPECT_EQ(runnable.ticks.load(), 3);
  EXPECT_EQ(runnable.order.load(), 1);  // a ticked thread never calls Run

  EXPECT_TRUE(thread->Kill(true));  // no longer ticked
  EXPECT_FALSE(IsRegistered(thread));
  GetThreadRegistry().TickTickedThreads();
  EXPECT_EQ(runnable.ticks.load(), 3);
  delete thread;
}

TEST(NoThreadingTest, TickedThreadsHaveIdsOfTheirOwnAndLeaveTheRegistryWhenDeleted) {
  TickableRunnable a;
  TickableRunnable b;
  ThreadObject* first = ThreadObject::Create(&a, u"A");
  ThreadObject* second = ThreadObject::Create(&b, u"B");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->ThreadId(), second->ThreadId());
  delete first;
  EXPECT_FALSE(IsRegistered(first));
  EXPECT_TRUE(IsRegistered(second));
  second->WaitForCompletion();
  EXPECT_FALSE(IsRegistered(second));
  delete second;
}

TEST(NoThreadingTest, ARealThreadUnderATickedIdIsACheckedError) {
  ScopedCheckThrows throws;
  FakeThread fake;
  ThreadRegistry registry;
  EXPECT_THROW(registry.AddThread(0x80000123u, &fake), CheckFailedError);
  registry.AddThread(0x123u, &fake);
  registry.RemoveThread(&fake);
}

TEST(NoThreadingTest, APoolCannotBeCreatedWithoutThreads) {
  ThreadPool pool;
  EXPECT_FALSE(pool.Create(2));
  pool.Destroy();
  EXPECT_TRUE(pool.Create(0));  // a pool of no threads needs none
  pool.Destroy();
}

TEST(NoThreadingTest, ACallableThreadWithoutAThreadIsACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(CallableThread::Create(u"NoThread", [] {}), CheckFailedError);
}

// Deferred threads are ticked until they start, then run on a real thread. Starting them is
// for good, so this test holds every check that needs them.
TEST(NoThreadingTest, DeferredThreadsBecomeRealOnesWhenTheyStart) {
  TickableRunnable runnable;
  ThreadObject* deferred = ThreadObject::CreateWithDeferral(&runnable, u"Deferred");
  ASSERT_NE(deferred, nullptr);
  EXPECT_EQ(deferred->GetThreadKind(), kThreadKindDeferred);
  TickableRunnable suspendedRunnable;
  ThreadObject* suspended = ThreadObject::CreateWithDeferral(&suspendedRunnable, u"Later");
  ASSERT_NE(suspended, nullptr);
  suspended->Suspend(true);
  GetThreadRegistry().TickTickedThreads();
  EXPECT_EQ(runnable.ticks.load(), 1);
  EXPECT_EQ(suspendedRunnable.ticks.load(), 0);

  EXPECT_FALSE(AreDeferredThreadsStarted());
  StartDeferredThreads();
  EXPECT_TRUE(AreDeferredThreadsStarted());
  ThreadObject* real = static_cast<DeferredThread*>(deferred)->RealThread();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->GetThreadKind(), kThreadKindReal);
  ASSERT_TRUE(runnable.WaitUntilRunning(5000));
  EXPECT_EQ(runnable.runThread.load(), real->ThreadId());
  GetThreadRegistry().TickTickedThreads();  // the real thread has the body now
  EXPECT_EQ(runnable.ticks.load(), 1);

  // The suspended one waits at its real thread's gate until resumed.
  EXPECT_FALSE(suspendedRunnable.WaitUntilRunning(20));
  suspended->Suspend(false);
  ASSERT_TRUE(suspendedRunnable.WaitUntilRunning(5000));
  suspended->WaitForCompletion();
  EXPECT_FALSE(IsRegistered(suspended));
  delete suspended;

  // After the start, deferral gives real threads.
  RecordingRunnable later;
  ThreadObject* direct = ThreadObject::CreateWithDeferral(&later, u"Direct");
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->GetThreadKind(), kThreadKindReal);
  direct->WaitForCompletion();
  EXPECT_EQ(later.order.load(), 111);
  delete direct;

  EXPECT_TRUE(deferred->Kill(true));
  EXPECT_FALSE(IsRegistered(deferred));
  delete deferred;
}

}  // namespace
}  // namespace keel
