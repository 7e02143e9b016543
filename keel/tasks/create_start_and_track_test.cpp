/*
 * Checks the order in which CreateStartAndTrack acts on a worker and that a refused call leaves no
 * trace. A fake worker appends a word to its owner's journal at each step, so a single string
 * comparison covers both which steps ran and in what order. The first test runs on the thread it
 * records as main; the second makes the call from another thread and expects the check to throw.
 */
#include "keel/tasks/create_start_and_track.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"

namespace keel {
namespace {

// Records what was done to it, in order.
struct WorkerOwner {
  std::string journal;
};

class RecordingWorker {
 public:
  explicit RecordingWorker(WorkerOwner& owner) : owner(&owner) { owner.journal += "made "; }
  void SetOption(uint8 value) {
    option = value;
    // Depends on Start having run: setting the option after the start writes "late-option ", which
    // matches no expected journal.
    owner->journal += started ? "late-option " : "option ";
  }
  void Start() {
    started = true;
    owner->journal += "start ";
  }

  WorkerOwner* owner;
  uint8 option = 0;
  bool started = false;
};

TEST(CreateStartAndTrackTest, SetsTheOptionOnlyWhenAskedAndBeforeTheStart) {
  RecordMainThread();
  struct Case {
    bool setOption;
    uint8 option;
    const char* journal;
    uint8 expectedOption;
  };
  // With setOption false the 7 must be ignored, so option stays 0. In the last case the value is 0
  // either way, and only the word "option" in the journal shows that SetOption was called.
  for (const Case c : {Case{false, 7, "made start ", 0}, Case{true, 7, "made option start ", 7},
                       Case{true, 0, "made option start ", 0}}) {
    WorkerOwner owner;
    GrowableArray<RecordingWorker*> started;
    RecordingWorker* first = CreateStartAndTrack(started, owner, c.setOption, c.option);
    RecordingWorker* second = CreateStartAndTrack(started, owner, false, 0);
    ASSERT_EQ(started.Count(), 2);
    EXPECT_EQ(started[0], first);
    EXPECT_EQ(started[1], second);
    EXPECT_EQ(first->owner, &owner);
    EXPECT_TRUE(first->started);
    EXPECT_EQ(first->option, c.expectedOption);
    EXPECT_EQ(owner.journal, std::string(c.journal) + "made start ");
    // The list holds plain pointers, so the workers are deleted here, while the owner they point
    // to still exists.
    for (RecordingWorker* worker : started) delete worker;
  }
}

TEST(CreateStartAndTrackTest, OffTheMainThreadNothingIsMade) {
  RecordMainThread();
  ScopedCheckThrows throws;
  struct Caller final : Runnable {
    uint32 Run() override {
      // The exception is caught inside Run, on the thread that raised it, and reaches the test as
      // a flag.
      try {
        CreateStartAndTrack(started, owner, false, 0);
      } catch (const CheckFailedError&) {
        threw = true;
      }
      return 0;
    }
    WorkerOwner owner;
    GrowableArray<RecordingWorker*> started;
    bool threw = false;
  } caller;
  std::unique_ptr<ThreadObject> thread(ThreadObject::Create(&caller, u"Caller"));
  ASSERT_NE(thread, nullptr);
  // The fields of caller are read only after this wait, when the other thread no longer writes
  // them.
  thread->WaitForCompletion();
  EXPECT_TRUE(caller.threw);
  EXPECT_EQ(caller.started.Count(), 0);
  // An empty journal shows that the check fired before the worker's constructor ran.
  EXPECT_EQ(caller.owner.journal, "");
}

}  // namespace
}  // namespace keel
