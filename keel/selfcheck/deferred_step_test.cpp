#include "keel/selfcheck/deferred_step.h"

#include <gtest/gtest.h>

#include <atomic>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

// Steps are queued inside a capture, with filter bits other than the default alone.
class StepQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.requestedFlags = 0x3f000000;
    registry.BeginTestCapture();
  }
  void TearDown() override {
    registry.ClearQueues();
    if (SelfTestCaptureActive()) registry.EndTestCapture();
  }

  // A step that answers false `waits` times, then true; counts its updates.
  class CountingStep final : public DeferredStep {
   public:
    CountingStep(int32 waits, int32* updates) : waits_(waits), updates_(updates) {}
    bool Update() override {
      ++*updates_;
      return waits_-- <= 0;
    }

   private:
    int32 waits_;
    int32* updates_;
  };

  class Command final : public TargetedCommand {
   public:
    Command(int32 instance, int32* executed) : instance_(instance), executed_(executed) {}
    int32 GetTargetInstance() const override { return instance_; }
    void Execute() override { ++*executed_; }

   private:
    int32 instance_;
    int32* executed_;
  };

  SelfTestRegistryFixtureGuard guard;
  SelfTestRegistry& registry = SelfTestRegistry::Get();
};

TEST_F(StepQueueTest, StepsRunInOrderAndAWaitingStepHoldsTheRest) {
  EXPECT_TRUE(registry.UpdateSteps());
  int32 first = 0;
  int32 second = 0;
  int32 third = 0;
  SelfTestRegistry::QueueNewStep(new CountingStep(0, &first));
  SelfTestRegistry::QueueNewStep(new CountingStep(2, &second));
  SelfTestRegistry::QueueNewStep(new CountingStep(0, &third));
  EXPECT_FALSE(registry.UpdateSteps());  // the first finishes, the second waits
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 0);
  EXPECT_FALSE(registry.UpdateSteps());
  EXPECT_FALSE(registry.UpdateSteps());  // the second and third finish in this call
  EXPECT_EQ(second, 3);
  EXPECT_EQ(third, 1);
  EXPECT_TRUE(registry.UpdateSteps());
}

TEST_F(StepQueueTest, StartTimeIsSetOnceBeforeTheFirstUpdate) {
  int32 updates = 0;
  auto* step = new CountingStep(1, &updates);
  SelfTestRegistry::QueueNewStep(step);
  EXPECT_EQ(step->startTime, 0);
  registry.UpdateSteps();
  const double started = step->startTime;
  EXPECT_GT(started, 0);
  registry.UpdateSteps();
  EXPECT_TRUE(registry.UpdateSteps());
}

TEST_F(StepQueueTest, CommandsRunOnlyForTheCurrentInstanceOneACall) {
  int32 executed = 0;
  SelfTestRegistry::QueueNewTargetedCommand(new Command(2, &executed));
  SelfTestRegistry::QueueNewTargetedCommand(new Command(0, &executed));
  EXPECT_FALSE(registry.UpdateTargetedCommands());  // dropped: another instance
  EXPECT_EQ(executed, 0);
  EXPECT_FALSE(registry.UpdateTargetedCommands());
  EXPECT_EQ(executed, 1);
  EXPECT_TRUE(registry.UpdateTargetedCommands());

  int32 updates = 0;
  SelfTestRegistry::QueueNewStep(new CountingStep(0, &updates));
  SelfTestRegistry::QueueNewTargetedCommand(new Command(0, &executed));
  registry.ClearQueues();
  EXPECT_TRUE(registry.UpdateSteps());
  EXPECT_TRUE(registry.UpdateTargetedCommands());
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(executed, 1);
}

TEST_F(StepQueueTest, QueueingNeedsACaptureAndAnotherFilter) {
  ScopedCheckThrows throws;
  int32 updates = 0;
  int32 executed = 0;
  // A filtered run drops what is queued (the step is released, nothing runs).
  registry.requestedFlags = kSelfTestFilterDefault;
  SelfTestRegistry::QueueNewStep(new CountingStep(0, &updates));
  SelfTestRegistry::QueueNewTargetedCommand(new Command(0, &executed));
  EXPECT_TRUE(registry.UpdateSteps());
  EXPECT_TRUE(registry.UpdateTargetedCommands());
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(executed, 0);
  registry.requestedFlags = 0x3f000000;
  registry.EndTestCapture();
  EXPECT_THROW(SelfTestRegistry::QueueNewStep(new CountingStep(0, &updates)), CheckFailedError);
  EXPECT_THROW(registry.UpdateSteps(), CheckFailedError);
  EXPECT_THROW(SelfTestRegistry::QueueNewStep(nullptr), CheckFailedError);
}

// The waiting kinds, each updated by hand.
class DeferredStepTest : public ::testing::Test {
 protected:
  SelfTestRegistryFixtureGuard guard;
  ScriptedSelfTest test{u"DeferredStepsSubject"};

  int32 Timeouts() const {
    int32 n = 0;
    for (const SelfTestEvent& event : test.results.events) {
      n += event.message.Contains(kStepTimeoutMessage, CaseMode::Sensitive);
    }
    return n;
  }
};

TEST_F(DeferredStepTest, CallStepSkipsAfterAnError) {
  int32 calls = 0;
  DeferredCallStep skipping(&test, [&calls]() { ++calls; }, true);
  DeferredCallStep always(&test, [&calls]() { ++calls; }, false);
  EXPECT_TRUE(skipping.Update());
  EXPECT_EQ(calls, 1);
  test.ExpectTrue(u"an error", false);
  EXPECT_TRUE(skipping.Update());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(always.Update());
  EXPECT_EQ(calls, 2);
}

TEST_F(DeferredStepTest, DoneCallbackStepFinishesWhenCalledAndAgainLater) {
  DoneCallback kept;
  DeferredStepRef step = DeferredStepRef::Own(new DoneCallbackWaitStep(
      &test, [&kept](DoneCallback done) { kept = done; }, kDefaultStepTimeoutTicks, true));
  EXPECT_FALSE(step->Update());
  EXPECT_FALSE(step->Update());
  kept.ExecuteIfBound();
  EXPECT_TRUE(step->Update());
  // It runs again from the start, and a call of the old callback does not finish the new run.
  EXPECT_FALSE(step->Update());
  kept.ExecuteIfBound();
  EXPECT_TRUE(step->Update());

  DeferredStepRef immediate = DeferredStepRef::Own(new DoneCallbackWaitStep(
      &test, [](DoneCallback done) { done.ExecuteIfBound(); }, 0, true));
  EXPECT_TRUE(immediate->Update());
  EXPECT_EQ(Timeouts(), 0);
}

TEST_F(DeferredStepTest, TimeOutZeroFinishesOnTheFirstUpdate) {
  DeferredStepRef step = DeferredStepRef::Own(
      new DoneCallbackWaitStep(&test, [](DoneCallback) {}, 0, true));
  EXPECT_TRUE(step->Update());
  EXPECT_EQ(Timeouts(), 1);
  EXPECT_EQ(test.results.errorCount, 1);
  // With an error in the test, a skipping step does not start.
  int32 calls = 0;
  DeferredStepRef skipped = DeferredStepRef::Own(new DoneCallbackWaitStep(
      &test, [&calls](DoneCallback) { ++calls; }, 0, true));
  EXPECT_TRUE(skipped->Update());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Timeouts(), 1);
}

TEST_F(DeferredStepTest, DoneCallbackStepMustBeHeldByACountedReference) {
  ScopedCheckThrows throws;
  DoneCallbackWaitStep loose(&test, [](DoneCallback) {}, 0, false);
  EXPECT_THROW(loose.Update(), CheckFailedError);
}

TEST_F(DeferredStepTest, AsynchronousStepsWaitForTheirWork) {
  for (uint32 mode : {uint32{kStepOnAnyTaskThread}, uint32{kStepOnNewThread}, uint32{kStepQueuedOnPool}}) {
    std::atomic<int32> ran{0};
    DeferredStepRef plain = DeferredStepRef::Own(new AsyncWaitStep(
        &test, mode, [&ran]() { ran.fetch_add(1); }, kDefaultStepTimeoutTicks, true));
    while (!plain->Update()) SleepSeconds(0.001f);
    EXPECT_EQ(ran.load(), 1);

    DeferredStepRef withDone = DeferredStepRef::Own(new AsyncDoneWaitStep(
        &test, mode,
        [&ran](DoneCallback done) {
          ran.fetch_add(1);
          done.ExecuteIfBound();
        },
        kDefaultStepTimeoutTicks, true));
    while (!withDone->Update()) SleepSeconds(0.001f);
    EXPECT_EQ(ran.load(), 2);
  }
  EXPECT_EQ(Timeouts(), 0);
  EXPECT_EQ(test.results.errorCount, 0);
}

}  // namespace
}  // namespace keel
