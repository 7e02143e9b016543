/*
 * Tests the locking wrapper against an inner allocator that records what reaches it. A test arms a
 * probe and makes one call through the wrapper; from inside that call the inner allocator starts a
 * second thread, which calls the wrapper too. Whether that thread gets through before the first
 * call returns shows whether the lock was held. The second thread must be joined after the
 * wrapper's call has returned, and only then are the recorded name and arguments compared.
 */
#include "keel/memory/locked_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// An allocator that records the arguments and the call that reached it and answers fixed
// results. When asked to probe, its next call sees whether another thread can get through the
// wrapper at the same time (it cannot while the wrapper's lock is held).
class RecordingAllocator : public Allocator {
 public:
  bool HandleCommand(void* context, const char16* command, LogDevice* out) override {
    Reached("HandleCommand");
    lastContext = context;
    lastCommand = command;
    lastDevice = out;
    return true;
  }
  void* Allocate(uint64 size, uint32 alignment) override {
    Reached("Allocate");
    lastSize = size;
    lastAlignment = alignment;
    return &answer;
  }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    Reached("Reallocate");
    lastBlock = block;
    lastSize = newSize;
    lastAlignment = alignment;
    return &answer;
  }
  void Free(void* block) override {
    // Returning before Reached keeps the probing thread from overwriting lastCall and lastBlock,
    // which the test's own thread reads and writes.
    if (block == nullptr) return;  // the probing thread's own call
    Reached("Free");
    lastBlock = block;
  }
  // Doubles the size so that a forwarded query would show: 100 would come back as 200 instead of
  // the wrapper's unchanged 100.
  uint64 RoundedBlockSize(uint64 size, uint32) override {
    Reached("RoundedBlockSize");
    return size * 2;
  }
  bool BlockSizeOf(void* block, uint64* outSize) override {
    Reached("BlockSizeOf");
    lastBlock = block;
    *outSize = 77;
    return true;
  }
  void ReleaseUnused(bool flag) override {
    Reached("ReleaseUnused");
    lastFlag = flag;
  }
  void OnThreadStart() override { Reached("OnThreadStart"); }
  void OnTaskCompleted() override { Reached("OnTaskCompleted"); }
  void LateInitialize() override { Reached("LateInitialize"); }
  void Update() override { Reached("Update"); }
  void CollectStatistics(AllocatorStatistics* statistics) override {
    Reached("CollectStatistics");
    lastStatistics = statistics;
  }
  void DumpStatistics(LogDevice* device) override {
    Reached("DumpStatistics");
    lastDevice = device;
  }
  bool CheckHeap() override {
    Reached("CheckHeap");
    return false;
  }
  const char16* DisplayName() override {
    Reached("DisplayName");
    return u"recording";
  }

  // Notes the call and, when the probe is armed, tries the wrapper from a second thread while this
  // call is still inside. It runs on the test's thread, below the wrapper's own frame, so the lock
  // is in the state the wrapper chose for this operation.
  void Reached(const char* name) {
    lastCall = name;
    if (!probe) return;
    // Disarmed first, so one arming starts one thread; assigning to a std::thread that is still
    // joinable would end the program.
    probe = false;
    through = false;
    other = std::thread([this] {
      wrapper->Free(nullptr);
      through = true;
    });
    if (expectUnlocked) {
      // Give the other thread all the time it needs to get through an unlocked call.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!through.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    } else {
      // Waiting for through without a limit would never end here, since the other thread cannot
      // pass until this call returns and the wrapper leaves its lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Sampled before returning. Once the wrapper leaves its lock the other thread gets through as
    // well, and the flag would no longer tell the two cases apart.
    heldOff = !through.load();
  }

  // Joins the probing thread once the wrapper's call has returned; true when that thread was
  // held off while the call was inside.
  bool OtherThreadWasHeldOff() {
    // Joining inside Reached would deadlock under the lock, each thread waiting for the other. The
    // call under test must have gone through Reached with the probe armed; otherwise there is no
    // thread to join and join throws.
    other.join();
    return heldOff;
  }

  LockedAllocator* wrapper = nullptr;
  bool probe = false;
  // Selects the wait in Reached: up to two seconds for the other thread to pass, or a fixed two
  // milliseconds when it is expected to be blocked.
  bool expectUnlocked = false;
  std::thread other;
  // Atomic because the probing thread sets it while the test's thread reads it; heldOff stays on
  // the test's thread and can be a plain bool.
  std::atomic<bool> through{false};
  bool heldOff = false;
  const char* lastCall = nullptr;
  void* lastContext = nullptr;
  const char16* lastCommand = nullptr;
  LogDevice* lastDevice = nullptr;
  void* lastBlock = nullptr;
  uint64 lastSize = 0;
  uint32 lastAlignment = 0;
  bool lastFlag = false;
  AllocatorStatistics* lastStatistics = nullptr;
  char answer = 0;
};

class LockedAllocatorTest : public ::testing::Test {
 protected:
  // The two objects point at each other: locked forwards to inner, and inner needs the wrapper for
  // its probing call.
  LockedAllocatorTest() { inner.wrapper = &locked; }

  // Runs one call through the wrapper and tells whether it reached `inner` under the lock.
  bool ReachedUnderTheLock(const std::function<void()>& call) {
    inner.probe = true;
    call();
    return inner.OtherThreadWasHeldOff();
  }

  RecordingAllocator inner;
  // Declared after inner, whose address it takes, so it is also destroyed before it.
  LockedAllocator locked{&inner};
};

// Runs each operation as a case of its own: call makes the call and checks the returned value,
// verify checks what inner recorded. TryAllocate and TryReallocate are listed under the names
// Allocate and Reallocate because their defaults arrive at inner through those.
TEST_F(LockedAllocatorTest, OperationsReachInnerUnderTheLockWithTheirArguments) {
  // An address different from &inner.answer, so a block argument cannot be mistaken for the
  // returned answer. Like the two cast pointers below, it is only compared and never read through.
  void* block = &inner.answer + 1;
  int context = 0;
  LogDevice* device = reinterpret_cast<LogDevice*>(&context);
  AllocatorStatistics* statistics = reinterpret_cast<AllocatorStatistics*>(&context);
  uint64 size = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<void()> verify;
  };
  const Case cases[] = {
      {"HandleCommand",
       [&] { EXPECT_TRUE(locked.HandleCommand(&context, u"stats", device)); },
       [&] {
         EXPECT_EQ(inner.lastContext, &context);
         EXPECT_EQ(std::u16string(inner.lastCommand), u"stats");
         EXPECT_EQ(inner.lastDevice, device);
       }},
      {"Allocate", [&] { EXPECT_EQ(locked.Allocate(48, 32), &inner.answer); },
       [&] { EXPECT_EQ(inner.lastSize, 48u); EXPECT_EQ(inner.lastAlignment, 32u); }},
      {"Allocate", [&] { EXPECT_EQ(locked.TryAllocate(12, 0), &inner.answer); },
       [&] { EXPECT_EQ(inner.lastSize, 12u); }},
      {"Reallocate", [&] { EXPECT_EQ(locked.Reallocate(block, 96, 16), &inner.answer); },
       [&] {
         EXPECT_EQ(inner.lastBlock, block);
         EXPECT_EQ(inner.lastSize, 96u);
         EXPECT_EQ(inner.lastAlignment, 16u);
       }},
      {"Reallocate", [&] { EXPECT_EQ(locked.TryReallocate(block, 5, 0), &inner.answer); },
       [&] { EXPECT_EQ(inner.lastSize, 5u); }},
      {"Free", [&] { locked.Free(block); }, [&] { EXPECT_EQ(inner.lastBlock, block); }},
      {"BlockSizeOf", [&] { EXPECT_TRUE(locked.BlockSizeOf(block, &size)); },
       [&] { EXPECT_EQ(size, 77u); }},
      {"ReleaseUnused", [&] { locked.ReleaseUnused(true); },
       [&] { EXPECT_TRUE(inner.lastFlag); }},
      {"Update", [&] { locked.Update(); }, [] {}},
      {"CollectStatistics", [&] { locked.CollectStatistics(statistics); },
       [&] { EXPECT_EQ(inner.lastStatistics, statistics); }},
      {"DumpStatistics", [&] { locked.DumpStatistics(device); },
       [&] { EXPECT_EQ(inner.lastDevice, device); }},
      {"CheckHeap", [&] { EXPECT_FALSE(locked.CheckHeap()); }, [] {}},
      {"DisplayName", [&] { EXPECT_EQ(std::u16string(locked.DisplayName()), u"recording"); },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the name left by the previous case cannot pass for this one, which matters
    // where two neighbouring cases share a name.
    inner.lastCall = nullptr;
    EXPECT_TRUE(ReachedUnderTheLock(c.call));
    ASSERT_NE(inner.lastCall, nullptr);
    EXPECT_STREQ(inner.lastCall, c.name);
    c.verify();
  }
}

TEST_F(LockedAllocatorTest, LateInitializeIsPassedOnWithoutTheLock) {
  // Without this the probe would wait only two milliseconds, and a slow start of the other thread
  // could look like a held lock.
  inner.expectUnlocked = true;
  EXPECT_FALSE(ReachedUnderTheLock([&] { locked.LateInitialize(); }));
  EXPECT_STREQ(inner.lastCall, "LateInitialize");
}

TEST_F(LockedAllocatorTest, SizesAndThreadHooksStayWithTheWrapper) {
  EXPECT_EQ(locked.RoundedBlockSize(100, 0), 100u);
  locked.OnThreadStart();
  locked.OnTaskCompleted();
  // Each of the three calls above would have left its name in lastCall had it reached inner.
  EXPECT_EQ(inner.lastCall, nullptr);
  EXPECT_TRUE(locked.HandlesOwnLocking());
  EXPECT_FALSE(inner.HandlesOwnLocking());
}

TEST(LockedAllocatorCheckTest, NeedsAnInnerAllocator) {
  // While this object lives a failed check surfaces as CheckFailedError, which the test can catch.
  ScopedCheckThrows checks;
  EXPECT_THROW(LockedAllocator(nullptr), CheckFailedError);
}

}  // namespace
}  // namespace keel
