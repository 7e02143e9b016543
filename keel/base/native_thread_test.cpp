#include "keel/base/native_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

struct Seen {
  uint32 threadId = 0;
  uint64 stackSize = 0;
  std::string name;
};

struct NameCase {
  const char16* name;
  const char* expected;
};

// The system keeps 15 bytes; a character whose UTF-8 bytes would cross that is left out whole.
TEST(NativeThreadTest, NamesAreCutToFifteenBytesAtACharacterBoundary) {
  const NameCase cases[] = {
      {u"Worker", "Worker"},
      {u"ExactlyFifteen!", "ExactlyFifteen!"},
      {u"SixteenCharacter", "SixteenCharacte"},
      {u"Fourteen bytes\u00e9x", "Fourteen bytes"},  // the 2-byte letter would make 16
      {u"Thirteen byte\u00e9x", "Thirteen byte\xc3\xa9"},
  };
  for (const NameCase& c : cases) {
    Seen seen;
    NativeThread thread;
    struct Context {
      const char16* name;
      Seen* seen;
    } context{c.name, &seen};
    ASSERT_TRUE(thread.Start(
        [](void* raw) {
          auto* context = static_cast<Context*>(raw);
          SetCurrentThreadName(context->name);
          char8 name[32];
          GetCurrentThreadName(name, sizeof(name));
          context->seen->name = name;
        },
        &context, 0));
    thread.Join();
    EXPECT_EQ(seen.name, c.expected);
  }
}

TEST(NativeThreadTest, StartsWithTheStackAskedForAndJoins) {
  // Above the usual default of 8 MiB, so that the size seen shows the request was made; the
  // system may hand out a larger stack it kept from an ended thread.
  constexpr uint64 kStackSize = 32 * 1024 * 1024 + 1;
  Seen seen;
  NativeThread thread;
  ASSERT_TRUE(thread.Start(
      [](void* raw) {
        auto* seen = static_cast<Seen*>(raw);
        seen->threadId = CurrentThreadId();
        seen->stackSize = CurrentThreadStackSize();
      },
      &seen, kStackSize));
  EXPECT_TRUE(thread.IsJoinable());
  EXPECT_FALSE(thread.IsCurrentThread());
  EXPECT_FALSE(thread.Start([](void*) {}, nullptr, 0));  // one thread per object
  thread.Join();
  EXPECT_FALSE(thread.IsJoinable());
  EXPECT_NE(seen.threadId, CurrentThreadId());
  EXPECT_GE(seen.stackSize, kStackSize);
}

// Whether the calling thread's stack, as CurrentThreadStackBounds tells it, holds this frame.
bool StackBoundsHoldThisFrame() {
  uintptr_t lowest = 0;
  uint64 bytes = 0;
  CurrentThreadStackBounds(&lowest, &bytes);
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return bytes != 0 && here > lowest && here - lowest < bytes;
}

// A started thread is told the bounds its creator read of it, two threads at once each their
// own; the main thread asks the system.
TEST(NativeThreadTest, EachThreadIsToldItsOwnStacksBounds) {
  EXPECT_TRUE(StackBoundsHoldThisFrame());
  std::atomic<bool> held[2] = {false, false};
  NativeThread threads[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(threads[i].Start(
        [](void* raw) { static_cast<std::atomic<bool>*>(raw)->store(StackBoundsHoldThisFrame()); },
        &held[i], 256 * 1024));
  }
  for (int i = 0; i < 2; ++i) {
    threads[i].Join();
    EXPECT_TRUE(held[i].load()) << i;
  }
}

TEST(NativeThreadTest, DestructionJoinsAThreadLeftJoinable) {
  std::atomic<bool> ran{false};
  {
    NativeThread thread;
    ASSERT_TRUE(thread.Start([](void* raw) { static_cast<std::atomic<bool>*>(raw)->store(true); },
                             &ran, 0));
  }
  EXPECT_TRUE(ran.load());
}

TEST(NativeThreadTest, AThreadJoiningItselfIsACheckedError) {
  ScopedCheckThrows throws;
  struct Context {
    NativeThread thread;
    std::atomic<bool> started{false};
    std::atomic<bool> threw{false};
  } context;
  ASSERT_TRUE(context.thread.Start(
      [](void* raw) {
        auto* context = static_cast<Context*>(raw);
        while (!context->started.load()) SleepSeconds(0.0f);
        try {
          context->thread.Join();
        } catch (const CheckFailedError&) {
          context->threw.store(true);
        }
      },
      &context, 0));
  context.started.store(true);  // Start has returned: the thread may use the object now
  context.thread.Join();
  EXPECT_TRUE(context.threw.load());
}

TEST(NativeThreadTest, AffinityToAProcessorTheProcessHasIsApplied) {
  EXPECT_TRUE(SetCurrentThreadAffinity(kAllProcessorsMask));
  std::atomic<bool> applied{false};
  NativeThread thread;
  ASSERT_TRUE(thread.Start(
      [](void* raw) {
        // Some processor of the process's set is among the first 64; the set's first one is
        // found by trying each in turn.
        bool any = false;
        for (int cpu = 0; cpu < 64 && !any; ++cpu) any = SetCurrentThreadAffinity(uint64{1} << cpu);
        static_cast<std::atomic<bool>*>(raw)->store(any);
      },
      &applied, 0));
  thread.Join();
  EXPECT_TRUE(applied.load());
}

}  // namespace
}  // namespace keel
