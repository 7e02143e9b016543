#include "keel/tasks/thread_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/internal/system_thread.h"
#include "keel/tasks/thread_registry.h"
#include "keel/tasks/thread_testing.h"

namespace keel {
namespace {

std::u16string Text(const WideString& text) { return std::u16string(text.Chars()); }

TEST(ThreadObjectTest, ARealThreadRunsInitRunAndExitOnItsThreadWhileRegistered) {
  RecordingRunnable runnable(true);
  ThreadObject* thread = ThreadObject::Create(&runnable, u"Recorder");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetThreadKind(), kThreadKindReal);
  EXPECT_EQ(thread->GetRunnable(), &runnable);
  ASSERT_TRUE(runnable.WaitUntilRunning());
  const uint32 id = thread->ThreadId();
  EXPECT_NE(id, CurrentThreadId());
  EXPECT_EQ(runnable.initThread.load(), id);
  EXPECT_EQ(runnable.runThread.load(), id);
  EXPECT_TRUE(IsRegistered(thread));
  EXPECT_EQ(Text(ThreadNameById(id)), u"Recorder");
  EXPECT_FALSE(thread->HasFinished());

  runnable.Release();
  thread->WaitForCompletion();
  thread->WaitForCompletion();  // a second wait returns at once
  EXPECT_EQ(runnable.order.load(), 111);
  EXPECT_EQ(runnable.exitThread.load(), id);
  EXPECT_TRUE(thread->HasFinished());
  // The id goes back to the system with the thread, so the entry is gone before the object.
  EXPECT_FALSE(IsRegistered(thread));
  EXPECT_TRUE(ThreadNameById(id).IsEmpty());
  EXPECT_EQ(runnable.stops.load(), 0);
  delete thread;
}

TEST(ThreadObjectTest, AFailedInitEndsTheThreadBeforeRun) {
  RecordingRunnable runnable;
  runnable.initResult = false;
  ThreadObject* thread = ThreadObject::Create(&runnable, u"NoInit");
  ASSERT_NE(thread, nullptr);
  thread->WaitForCompletion();
  EXPECT_EQ(runnable.order.load(), 1);
  EXPECT_TRUE(thread->HasFinished());
  delete thread;
}

// What the body saw of its own thread.
class AttributeRunnable final : public Runnable {
 public:
  uint32 Run() override {
    char8 buffer[32];
    GetCurrentThreadName(buffer, sizeof(buffer));
    name = buffer;
    stackSize = CurrentThreadStackSize();
    return 0;
  }
  std::string name;
  uint64 stackSize = 0;
};

TEST(ThreadObjectTest, TheThreadCarriesItsNameAndStackSize) {
  AttributeRunnable runnable;
  // Above the usual default of 8 MiB, so that the size seen shows the request was made.
  constexpr uint32 kStackSize = 32 * 1024 * 1024 + 1;
  ThreadObject* thread = ThreadObject::Create(&runnable, u"AttributeThread", kStackSize,
                                              kThreadPriorityBelowNormal);
  ASSERT_NE(thread, nullptr);
  thread->WaitForCompletion();
  EXPECT_EQ(runnable.name, "AttributeThread");
  EXPECT_EQ(Text(thread->Name()), u"AttributeThread");
  // The system may hand out a larger stack it kept from an ended thread.
  EXPECT_GE(runnable.stackSize, uint64{kStackSize});
  delete thread;
}

TEST(ThreadObjectTest, ASuspendedThreadWaitsAtItsGateUntilResumed) {
  RecordingRunnable runnable;
  ThreadObject* thread =
      ThreadObject::Create(&runnable, u"Gated", 0, kThreadPriorityNormal, kAllProcessorsMask,
                           kThreadCreateSuspended);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(IsRegistered(thread));  // it has its id before the gate
  EXPECT_FALSE(runnable.WaitUntilRunning(20));
  EXPECT_EQ(runnable.order.load(), 0);
  thread->Suspend(true);  // already held: nothing changes
  thread->Suspend(false);
  thread->WaitForCompletion();
  EXPECT_EQ(runnable.order.load(), 111);
  delete thread;
}

TEST(ThreadObjectTest, SuspendingARunningThreadLeavesItRunning) {
  RecordingRunnable runnable(true);
  ThreadObject* thread = ThreadObject::Create(&runnable, u"Running");
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(runnable.WaitUntilRunning());
  thread->Suspend(true);  // logged; the body goes on
  runnable.Release();
  thread->WaitForCompletion();
  EXPECT_EQ(runnable.order.load(), 111);
  delete thread;
}

TEST(ThreadObjectTest, KillAsksTheBodyToStopAndJoins) {
  RecordingRunnable runnable(true);
  ThreadObject* thread = ThreadObject::Create(&runnable, u"Killed");
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(runnable.WaitUntilRunning());
  EXPECT_TRUE(thread->Kill(true));
  EXPECT_EQ(runnable.stops.load(), 1);
  EXPECT_TRUE(runnable.returned.load());
  EXPECT_TRUE(thread->HasFinished());
  delete thread;  // joined already: the body is not asked again
  EXPECT_EQ(runnable.stops.load(), 1);
}

TEST(ThreadObjectTest, KillingAThreadHeldAtItsGateMeansItsBodyNeverRuns) {
  RecordingRunnable runnable;
  ThreadObject* thread =
      ThreadObject::Create(&runnable, u"NeverRuns", 0, kThreadPriorityNormal, kAllProcessorsMask,
                           kThreadCreateSuspended);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->Kill(true));
  EXPECT_EQ(runnable.order.load(), 0);
  EXPECT_EQ(runnable.stops.load(), 0);
  EXPECT_FALSE(IsRegistered(thread));
  thread->Suspend(false);  // too late: the gate was cancelled
  delete thread;
  EXPECT_EQ(runnable.order.load(), 0);
}

TEST(ThreadObjectTest, DeletingAThreadObjectStopsAndJoinsItsThread) {
  for (int round = 0; round < 20; ++round) {
    auto* runnable = new RecordingRunnable(true);
    ThreadObject* thread = ThreadObject::Create(runnable, u"Deleted");
    ASSERT_NE(thread, nullptr);
    if (round % 2 == 0) runnable->WaitUntilRunning();  // else it may be anywhere in its start
    delete thread;
    // A stop that comes before Run makes Run return at once.
    EXPECT_TRUE(runnable->returned.load());
    EXPECT_EQ(runnable->order.load(), 111);
    // The thread has ended: deleting the runnable now is safe (asan would see otherwise).
    delete runnable;
  }
}

TEST(ThreadObjectTest, ANullRunnableIsACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(ThreadObject::Create(nullptr, u"Nothing"), CheckFailedError);
  EXPECT_THROW(ThreadObject::CreateWithDeferral(nullptr, u"Nothing"), CheckFailedError);
}

TEST(ThreadObjectTest, WaitingForItselfIsACheckedError) {
  struct SelfWaiter final : Runnable {
    uint32 Run() override {
      ScopedCheckThrows throws;
      while (self.load() == nullptr) SleepSeconds(0.0f);
      try {
        self.load()->WaitForCompletion();
      } catch (const CheckFailedError&) {
        threw = true;
      }
      return 0;
    }
    std::atomic<ThreadObject*> self{nullptr};
    bool threw = false;
  } runnable;
  ThreadObject* thread = ThreadObject::Create(&runnable, u"SelfWaiter");
  ASSERT_NE(thread, nullptr);
  runnable.self.store(thread);
  thread->WaitForCompletion();
  EXPECT_TRUE(runnable.threw);
  delete thread;
}

// A thread object whose creation answers as told, noting its own deletion; with
// keepRunnable false a successful creation forgets to record its runnable.
class ScriptedThread final : public ThreadObject {
 public:
  ScriptedThread(bool succeed, bool keepRunnable, bool* deleted)
      : ThreadObject(kThreadKindReal), succeed_(succeed), keepRunnable_(keepRunnable),
        deleted_(deleted) {}
  ~ScriptedThread() override { *deleted_ = true; }
  void Suspend(bool) override {}
  bool Kill(bool) override { return true; }
  void WaitForCompletion() override {}
  std::u16string createdName;
  uint32 createdStackSize = 0;

 protected:
  bool CreateInternal(Runnable* runnable, const char16* name, uint32 stackSize, int32, uint64,
                      uint8) override {
    createdName = name;
    createdStackSize = stackSize;
    if (keepRunnable_) runnable_ = runnable;
    return succeed_;
  }

 private:
  bool succeed_;
  bool keepRunnable_;
  bool* deleted_;
};

TEST(ThreadObjectTest, CreatingInASlotKeepsTheThreadOrFreesItAndEmptiesTheSlot) {
  RecordingRunnable runnable;
  bool deleted = false;
  ThreadObject* slot = new ScriptedThread(false, true, &deleted);
  ThreadObject::CreateInSlot(&slot, &runnable, u"Fails");
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(deleted);

  deleted = false;
  auto* scripted = new ScriptedThread(true, true, &deleted);
  slot = scripted;
  ThreadObject::CreateInSlot(&slot, &runnable, u"Kept", 65536);
  EXPECT_EQ(slot, scripted);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(scripted->createdName, u"Kept");
  EXPECT_EQ(scripted->createdStackSize, 65536u);
  delete slot;

  // A real thread made in its slot runs the runnable.
  RecordingRunnable real;
  slot = new SystemThread;
  ThreadObject::CreateInSlot(&slot, &real, u"Slotted");
  ASSERT_NE(slot, nullptr);
  slot->WaitForCompletion();
  EXPECT_EQ(real.order.load(), 111);
  delete slot;
}

TEST(ThreadObjectTest, ASlotThreadThatForgetsItsRunnableOrAnEmptySlotIsACheckedError) {
  ScopedCheckThrows throws;
  RecordingRunnable runnable;
  bool deleted = false;
  auto* forgetful = new ScriptedThread(true, false, &deleted);
  ThreadObject* slot = forgetful;
  EXPECT_THROW(ThreadObject::CreateInSlot(&slot, &runnable, u"Forgets"), CheckFailedError);
  delete forgetful;
  ThreadObject* empty = nullptr;
  EXPECT_THROW(ThreadObject::CreateInSlot(&empty, &runnable, u"None"), CheckFailedError);
}

}  // namespace
}  // namespace keel
