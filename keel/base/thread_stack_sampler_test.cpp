#include "keel/base/thread_stack_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "keel/base/stack_trace.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

std::atomic<bool> g_release{false};
std::atomic<uint32> g_parkedId{0};

// A function the sampled thread is found in.
[[gnu::noinline]] void ParkedInKnownFunction() {
  g_parkedId.store(CurrentThreadId());
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  asm volatile("" ::: "memory");
}

bool FramesContain(const uint64* frames, int32 count, const char* name) {
  for (int32 i = 0; i < count; ++i) {
    FrameSymbolRecord symbol;
    if (LookupSymbol(frames[i], &symbol) && std::strstr(symbol.functionName, name) != nullptr) {
      return true;
    }
  }
  return false;
}

TEST(ThreadStackSamplerTest, AnotherThreadIsFoundWhereItWaits) {
  g_release.store(false);
  g_parkedId.store(0);
  std::thread parked(ParkedInKnownFunction);
  while (g_parkedId.load() == 0) std::this_thread::yield();
  uint64 frames[64];
  for (int round = 0; round < 20; ++round) {
    // A generous limit: on a loaded machine, or under a sanitizer that delivers signals at its
    // own safe points, the answer can take far longer than the default.
    const int32 count = CaptureThreadCallStack(g_parkedId.load(), frames, 64, 10000);
    EXPECT_GT(count, 0) << round;
    EXPECT_TRUE(FramesContain(frames, count, "ParkedInKnownFunction")) << round;
    if (count == 0) break;  // the parked thread is still released and joined
  }
  g_release.store(true);
  parked.join();
}

TEST(ThreadStackSamplerTest, TheCallerAndMissingThreads) {
  uint64 frames[64];
  const int32 own = CaptureThreadCallStack(CurrentThreadId(), frames, 64);
  ASSERT_GT(own, 0);
  EXPECT_TRUE(FramesContain(frames, own, "TheCallerAndMissingThreads"));
  // An id no thread of this process has.
  uint32 gone = 0;
  std::thread([&] { gone = CurrentThreadId(); }).join();
  frames[0] = 1;
  EXPECT_EQ(CaptureThreadCallStack(gone, frames, 64, 50), 0);
  EXPECT_EQ(frames[0], 0u);
  EXPECT_EQ(CaptureThreadCallStack(gone, frames, 0), 0);
}

}  // namespace
}  // namespace keel
