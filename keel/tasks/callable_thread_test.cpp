#include "keel/tasks/callable_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/base/sync_event.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

// Lives as long as the callable that captured it (every copy shares it); counts its end.
struct Probe {
  explicit Probe(std::atomic<int>* destroyed) : destroyed(destroyed) {}
  ~Probe() { destroyed->fetch_add(1); }
  std::atomic<int>* destroyed;
};

struct Body {
  void operator()() const {
    ranOn->store(CurrentThreadId());
    if (gate != nullptr) gate->Wait();
  }
  std::shared_ptr<Probe> probe;
  std::atomic<uint32>* ranOn;
  SyncEvent* gate;
};

bool WaitFor(const std::atomic<int>& value, int wanted) {
  for (int i = 0; i < 5000 && value.load() != wanted; ++i) SleepSeconds(0.001f);
  return value.load() == wanted;
}

TEST(CallableThreadTest, StopAndReleaseWaitsForTheBodyAndFreesEverythingOnce) {
  std::atomic<int> destroyed{0};
  std::atomic<uint32> ranOn{0};
  std::unique_ptr<SyncEvent> gate(CreateSyncEvent(true));
  CallableThreadRef ref = CallableThread::Create(
      u"Callable", Body{std::make_shared<Probe>(&destroyed), &ranOn, gate.get()});
  ASSERT_FALSE(ref.IsEmpty());
  const uint32 id = ref.GetThreadId();
  EXPECT_NE(id, kNoThreadId);
  EXPECT_NE(id, CurrentThreadId());
  EXPECT_TRUE(ref.IsOtherThread());
  gate->Trigger();
  ref.StopAndRelease();
  EXPECT_EQ(ranOn.load(), id);
  EXPECT_TRUE(ref.IsEmpty());
  EXPECT_EQ(ref.GetThreadId(), kNoThreadId);
  EXPECT_FALSE(ref.IsOtherThread());
  EXPECT_EQ(destroyed.load(), 1);
}

// The creator lets go first: the thread's own reference is the last, and the object (with its
// thread object) goes on the thread itself, exactly once.
TEST(CallableThreadTest, AThreadOutlivingItsCreatorsReferenceFreesItselfOnce) {
  for (int round = 0; round < 10; ++round) {
    std::atomic<int> destroyed{0};
    std::atomic<uint32> ranOn{0};
    std::unique_ptr<SyncEvent> gate(CreateSyncEvent(true));
    {
      CallableThreadRef ref = CallableThread::Create(
          u"Orphan", Body{std::make_shared<Probe>(&destroyed), &ranOn, gate.get()});
      ASSERT_FALSE(ref.IsEmpty());
    }
    EXPECT_EQ(destroyed.load(), 0);  // the thread still holds it
    gate->Trigger();
    EXPECT_TRUE(WaitFor(destroyed, 1));
    SleepSeconds(0.002f);
    EXPECT_EQ(destroyed.load(), 1);
  }
}

TEST(CallableThreadTest, AShortBodyMayFinishBeforeCreateReturns) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    std::atomic<uint32> ranOn{0};
    {
      CallableThreadRef ref = CallableThread::Create(
          u"Quick", Body{std::make_shared<Probe>(&destroyed), &ranOn, nullptr});
      if (round % 2 == 0) {
        ref.StopAndRelease();
        EXPECT_EQ(destroyed.load(), 1);
      }  // else whichever of the two references goes last frees the object
    }
    EXPECT_TRUE(WaitFor(destroyed, 1));
  }
}

TEST(CallableThreadTest, MisuseIsACheckedError) {
  ScopedCheckThrows throws;
  CallableThreadRef empty;
  EXPECT_THROW(empty.StopAndRelease(), CheckFailedError);

  std::atomic<int> destroyed{0};
  std::atomic<uint32> ranOn{0};
  std::unique_ptr<SyncEvent> gate(CreateSyncEvent(true));
  CallableThreadRef ref = CallableThread::Create(
      u"Guarded", Body{std::make_shared<Probe>(&destroyed), &ranOn, gate.get()});
  CallableThreadRef other;
  EXPECT_THROW(ref = std::move(other), CheckFailedError);  // its thread may still run
  CallableThreadRef& same = ref;
  ref = std::move(same);  // assigning a reference to itself changes nothing
  EXPECT_TRUE(ref.IsOtherThread());
  gate->Trigger();
  ref.StopAndRelease();
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace keel
