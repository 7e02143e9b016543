/*
 * Drives timed queues by hand with chosen steps and checks which callbacks ran, with what step,
 * and how many entries are left. The first tests cover a plain queue: its clock, rescheduling, bad
 * steps, and additions, removals and ticks made from inside a callback. Later ones cover objects
 * that register their own Tick, and the driven queue fed by a core queue and a reset list. Most
 * use local queues; the last uses the process-wide pair.
 */
#include "keel/callbacks/timed_callback_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "keel/callbacks/driven_timed_callback_queue.h"
#include "keel/callbacks/timed_callback_object.h"

namespace keel {
namespace {

// A callback that records the step of each run and answers `again`.
struct Recorder {
  // The function keeps a pointer to this recorder, so the recorder must stay in place while a
  // queue may still run it. The answer is read at each run.
  BoundFunction<bool(float)> Function() {
    return [this](float step) {
      steps.push_back(step);
      return again;
    };
  }
  std::vector<float> steps;
  bool again = true;
};

TEST(TimedCallbackQueueTest, EmptyQueueKeepsItsClockAndDelaysCountFromTheAddition) {
  TimedCallbackQueue queue;
  queue.Tick(5.0f);
  EXPECT_EQ(queue.CurrentTime(), 0.0);
  Recorder recorder;
  recorder.again = false;
  // Due at 1.0, not 6.0, because the tick of the empty queue left the clock at 0.
  queue.AddCallback(recorder.Function(), 1.0f);
  queue.Tick(0.5f);
  EXPECT_TRUE(recorder.steps.empty());
  queue.Tick(0.5f);
  EXPECT_EQ(recorder.steps, std::vector<float>{0.5f});  // the tick's step, not the time waited
  EXPECT_EQ(queue.EntryCount(), 0);  // returned false: dropped
  EXPECT_EQ(queue.CurrentTime(), 1.0);
}

TEST(TimedCallbackQueueTest, RescheduledEntryCountsFromNowAndRunsOncePerTick) {
  TimedCallbackQueue queue;
  Recorder recorder;
  queue.AddCallback(recorder.Function(), 0.25f);
  queue.Tick(10.0f);  // far beyond the delay: one run, no catching up
  EXPECT_EQ(recorder.steps.size(), 1u);
  // The clock is at 10.2, short of the new due time of 10.25.
  queue.Tick(0.2f);
  EXPECT_EQ(recorder.steps.size(), 1u);
  queue.Tick(0.05f);  // 10.25 = 10 + 0.25: due again
  EXPECT_EQ(recorder.steps.size(), 2u);
}

TEST(TimedCallbackQueueTest, BadStepsCountAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf, -1.0f}) {
    TimedCallbackQueue queue;
    Recorder recorder;
    queue.AddCallback(recorder.Function(), 1.0f);
    queue.Tick(bad);
    EXPECT_EQ(queue.CurrentTime(), 0.0);
    EXPECT_TRUE(recorder.steps.empty());
    queue.Tick(0.5f);
    EXPECT_TRUE(recorder.steps.empty());  // still not due
    // The clock reaches 1.0 and the entry runs. It is then due at 2.0, so the next tick, to 1.5,
    // adds no second step.
    queue.Tick(0.5f);
    queue.Tick(0.5f);
    EXPECT_EQ(recorder.steps, std::vector<float>{0.5f});
  }
  // A due entry run in a bad tick sees the step it counted as.
  TimedCallbackQueue queue;
  Recorder recorder;
  // Due at time 0, which the clock has already reached, so even a step counted as 0 runs it.
  queue.AddCallback(recorder.Function(), 0.0f);
  queue.Tick(nan);
  EXPECT_EQ(recorder.steps, std::vector<float>{0.0f});
}

TEST(TimedCallbackQueueTest, EntryAddedDuringATickRunsInItAtMostOnce) {
  TimedCallbackQueue queue;
  int runs = 0;
  Recorder added;
  added.again = false;
  // Adds a zero-delay entry, which runs in the same tick.
  queue.AddCallback(BoundFunction<bool(float)>([&](float) {
                      ++runs;
                      // Its due time equals the clock, 1.0, so the tick still in progress picks it
                      // up. The outer callback itself is next due at 2.0.
                      if (runs == 1) queue.AddCallback(added.Function(), 0.0f);
                      return true;
                    }),
                    1.0f);
  queue.Tick(1.0f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(added.steps.size(), 1u);

  // A callback that adds itself again with no delay every time it runs: each tick ends.
  TimedCallbackQueue selfAdding;
  int selfRuns = 0;
  struct SelfAdder {
    bool Run(float) {
      ++*runs;
      queue->AddCallback(*self, 0.0f);
      return false;
    }
    TimedCallbackQueue* queue;
    int* runs;
    const TimedCallback* self;
  };
  SelfAdder adder{&selfAdding, &selfRuns, nullptr};
  TimedCallback callback = TimedCallback::BindRawMethod(&adder, &SelfAdder::Run);
  // Set only now because the callback is bound to the adder's address and the adder needs the
  // callback's; each run then adds a copy of it.
  adder.self = &callback;
  selfAdding.AddCallback(callback, 0.0f);
  // The first run adds an entry marked as added during the tick, which runs too. What that one
  // adds goes to the next tick and is the one entry left.
  selfAdding.Tick(0.1f);
  EXPECT_EQ(selfRuns, 2);  // the entry, then once the one it added
  EXPECT_EQ(selfAdding.EntryCount(), 1);
  // The entry left over carries no mark, so the same pair of runs repeats: 2 + 2 = 4.
  selfAdding.Tick(0.1f);
  EXPECT_EQ(selfRuns, 4);
  EXPECT_EQ(selfAdding.EntryCount(), 1);
}

TEST(TimedCallbackQueueTest, EntryRemovingItselfIsNotRescheduled) {
  TimedCallbackQueue queue;
  UniqueHandle own = 0;
  int runs = 0;
  // The function refers to the variable, not its value, since the handle is known only after the
  // call returns.
  own = queue.AddCallback(BoundFunction<bool(float)>([&](float) {
                            ++runs;
                            // The entry is in neither array while it runs, so the removal marks
                            // it, and the mark outweighs the true returned below.
                            queue.RemoveByHandle(own);
                            return true;
                          }),
                          0.0f);
  EXPECT_NE(own, 0u);
  queue.Tick(0.1f);
  queue.Tick(0.1f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.EntryCount(), 0);
}

TEST(TimedCallbackQueueTest, RemovalByHandleTakesEveryCopyAndOnlyThose) {
  TimedCallbackQueue queue;
  Recorder a;
  Recorder b;
  TimedCallback shared = TimedCallback::BindLambda(a.Function());
  const UniqueHandle handle = queue.AddCallback(shared, 1.0f);
  EXPECT_EQ(queue.AddCallback(shared, 2.0f), handle);  // a copy keeps the handle
  queue.AddCallback(b.Function(), 1.0f);
  EXPECT_EQ(queue.AddCallback(TimedCallback(), 0.5f), 0u);  // unbound: handle 0
  EXPECT_EQ(queue.EntryCount(), 4);

  queue.RemoveByHandle(handle + 1000);  // not present
  EXPECT_EQ(queue.EntryCount(), 4);
  queue.RemoveByHandle(0);  // the unbound entry
  EXPECT_EQ(queue.EntryCount(), 3);
  queue.RemoveByHandle(handle);
  EXPECT_EQ(queue.EntryCount(), 1);
  // Would have run the first copy of the shared callback, due at 1.0, had it not been removed.
  queue.Tick(1.0f);
  EXPECT_TRUE(a.steps.empty());
  EXPECT_EQ(b.steps.size(), 1u);
}

TEST(TimedCallbackQueueTest, UnboundAndGoneTargetsAreDroppedWhenDue) {
  struct Target : WeakSelfReference<Target, RefMode::kSingleThreaded> {
    bool Tick(float) { return ++runs, true; }
    int runs = 0;
  };
  TimedCallbackQueue queue;
  auto target = MakeCounted<Target, RefMode::kSingleThreaded>();
  queue.AddCallback(TimedCallback::BindWeakObjectMethod(target.Get(), &Target::Tick), 0.0f);
  queue.AddCallback(TimedCallback(), 0.0f);
  queue.Tick(0.1f);
  EXPECT_EQ(target->runs, 1);
  EXPECT_EQ(queue.EntryCount(), 1);  // the unbound entry came due and went
  // The weak binding does not keep the target, so the entry comes due once more, is not run and is
  // dropped.
  target.Release();
  queue.Tick(0.1f);
  EXPECT_EQ(queue.EntryCount(), 0);
}

TEST(TimedCallbackQueueTest, NestedTickKeepsTheRunningEntry) {
  TimedCallbackQueue queue;
  int outerRuns = 0;
  Recorder other;
  queue.AddCallback(other.Function(), 0.0f);
  queue.AddCallback(BoundFunction<bool(float)>([&](float) {
                      // The nested tick finds only the other entry, since this one is held on the
                      // stack of the outer tick. This one runs once and is still rescheduled
                      // afterwards, leaving two entries.
                      if (++outerRuns == 1) queue.Tick(0.5f);
                      return true;
                    }),
                    0.0f);
  queue.Tick(0.1f);
  EXPECT_EQ(outerRuns, 1);
  EXPECT_EQ(queue.EntryCount(), 2);
  queue.Tick(0.1f);
  EXPECT_EQ(outerRuns, 2);
}

TEST(TimedCallbackQueueTest, ManyEntriesAllRunAndStay) {
  TimedCallbackQueue queue;
  std::vector<int> runs(50, 0);
  for (int i = 0; i < 50; ++i) {
    queue.AddCallback(BoundFunction<bool(float)>([&runs, i](float) { return ++runs[i], true; }),
                      static_cast<float>(i % 5) * 0.1f);
  }
  for (int t = 0; t < 10; ++t) queue.Tick(0.1f);
  // Ten ticks bring the clock to about 1.0. The longest delay, 0.4, comes due at about 0.4 and
  // 0.8, so two runs is the least for any entry.
  for (int i = 0; i < 50; ++i) EXPECT_GE(runs[i], 2) << i;
  EXPECT_EQ(queue.EntryCount(), 50);
}

class Ticker : public TimedCallbackObject {
 public:
  // The base registers the object before limit_ is set, so the queue must not tick until
  // construction is done.
  Ticker(TimedCallbackQueue& queue, int limit) : TimedCallbackObject(0.5f, queue), limit_(limit) {}
  // With a limit of 2 the first tick gives 1 < 2, true, and the second 2 < 2, false, which ends
  // the schedule.
  bool Tick(float) override { return ++ticks < limit_; }
  int ticks = 0;

 private:
  int limit_;
};

TEST(TimedCallbackObjectTest, TicksWhileAliveAndUnregistersOnDestruction) {
  TimedCallbackQueue queue;
  {
    Ticker ticker(queue, 100);
    Ticker short_lived(queue, 2);
    EXPECT_EQ(queue.EntryCount(), 2);
    for (int i = 0; i < 6; ++i) queue.Tick(0.5f);
    EXPECT_EQ(ticker.ticks, 6);
    EXPECT_EQ(short_lived.ticks, 2);  // its Tick said false
    EXPECT_EQ(queue.EntryCount(), 1);
  }
  // Only the first ticker still had an entry to remove; the handle of the other no longer matched
  // one.
  EXPECT_EQ(queue.EntryCount(), 0);
  queue.Tick(0.5f);
}

// Both members outlive the driven queue that the test makes in an inner scope, as its references
// to them require.
class DrivenQueueTest : public testing::Test {
 protected:
  TimedCallbackQueue core;
  CallbackList<void(float)> resets;
};

TEST_F(DrivenQueueTest, TicksWithTheCoreAndLimitsTheStepAfterAReset) {
  Recorder recorder;
  {
    DrivenTimedCallbackQueue driven(core, resets);
    // With no delay it runs in every tick of the driven queue, so the last recorded step is the
    // one that queue was given.
    driven.AddCallback(recorder.Function(), 0.0f);
    core.Tick(2.0f);
    EXPECT_EQ(recorder.steps, std::vector<float>{2.0f});

    resets.Broadcast(0.25f);  // ticks at once with the broadcast's step
    EXPECT_EQ(recorder.steps.back(), 0.25f);
    core.Tick(5.0f);  // limited
    EXPECT_EQ(recorder.steps.back(), DrivenTimedCallbackQueue::kMaxStepAfterReset);
    core.Tick(5.0f);  // later steps pass unchanged
    EXPECT_EQ(recorder.steps.back(), 5.0f);

    // Even a broadcast with a step of 0 makes the next core step subject to the limit.
    resets.Broadcast(0.0f);
    core.Tick(0.01f);  // below the limit: unchanged
    EXPECT_EQ(recorder.steps.back(), 0.01f);

    for (float bad : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
      resets.Broadcast(0.0f);
      // After a reset both values reach the driven queue as 0, not as the limit of 0.1.
      core.Tick(bad);
      EXPECT_EQ(recorder.steps.back(), 0.0f);
    }
    EXPECT_EQ(core.EntryCount(), 1);
    EXPECT_EQ(resets.Count(), 1);
  }
  // The driven queue unsubscribed from both.
  EXPECT_EQ(core.EntryCount(), 0);
  EXPECT_EQ(resets.Count(), 0);
  // The recorder lives outside the scope, so a step arriving after the driven queue is gone would
  // show up here.
  const size_t before = recorder.steps.size();
  resets.Broadcast(1.0f);
  EXPECT_EQ(recorder.steps.size(), before);
}

TEST(DrivenTimedCallbackQueueTest, ProcessWideQueueIsDrivenByTheCoreQueue) {
  DrivenTimedCallbackQueue& driven = DrivenTimedCallbackQueue::Get();
  EXPECT_EQ(&driven, &DrivenTimedCallbackQueue::Get());
  Recorder recorder;
  // Dropped after one run, so the process-wide queue keeps no function pointing at this local
  // recorder.
  recorder.again = false;
  driven.AddCallback(recorder.Function(), 0.0f);
  CoreTimedCallbackQueue::Get().Tick(0.05f);
  EXPECT_EQ(recorder.steps, std::vector<float>{0.05f});
}

}  // namespace
}  // namespace keel
