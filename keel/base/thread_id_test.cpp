#include "keel/base/thread_id.h"

#include <gtest/gtest.h>

#include <thread>

namespace keel {
namespace {

// Each case runs on a new thread, which may or may not have asked its own id first: a thread
// that never asked must not pass for the main thread however the test is made.
bool IsMainOnNewThread(bool askIdFirst) {
  bool isMain = true;
  std::thread([&] {
    if (askIdFirst) {
      EXPECT_NE(CurrentThreadId(), 0u);
    }
    isMain = IsInMainThread();
  }).join();
  return isMain;
}

TEST(ThreadIdTest, OnlyTheRecordingThreadIsTheMainThread) {
  RecordMainThread();
  EXPECT_EQ(MainThreadId(), CurrentThreadId());
  EXPECT_TRUE(IsInMainThread());
  EXPECT_FALSE(IsMainOnNewThread(false));
  EXPECT_FALSE(IsMainOnNewThread(true));

  // Another thread records itself: from then on this one is not the main thread, until it
  // records itself again.
  uint32 otherId = 0;
  std::thread([&] {
    RecordMainThread();
    otherId = CurrentThreadId();
    EXPECT_TRUE(IsInMainThread());
  }).join();
  EXPECT_EQ(MainThreadId(), otherId);
  EXPECT_NE(otherId, CurrentThreadId());
  EXPECT_FALSE(IsInMainThread());
  // The recorded thread has ended: new threads (which may run on its stack and thread block)
  // are not the main thread either, and the record still names it.
  EXPECT_FALSE(IsMainOnNewThread(false));
  EXPECT_FALSE(IsMainOnNewThread(true));
  EXPECT_EQ(MainThreadId(), otherId);
  RecordMainThread();
  EXPECT_TRUE(IsInMainThread());
}

}  // namespace
}  // namespace keel
