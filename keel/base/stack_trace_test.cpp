#include "keel/base/stack_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "keel/base/child_process_testing.h"
#include "keel/base/sanitizer_build.h"

namespace keel {

// Outside the anonymous namespace on purpose: one test looks it up by its exported name.
__attribute__((noinline)) int32 CaptureHere(uint64* frames, int32 count) {
  const int32 written = CaptureCallStack(frames, count);
  asm volatile("" ::: "memory");  // keep the call from becoming a tail call
  return written;
}

namespace {

TEST(StackTraceTest, CaptureSeesTheCallingFunction) {
  uint64 frames[32];
  const int32 count = CaptureHere(frames, 32);
  ASSERT_GT(count, 1);
  FrameSymbolRecord symbol;
  ASSERT_TRUE(LookupSymbol(frames[0], &symbol));
  EXPECT_EQ(symbol.programCounter, frames[0]);
  EXPECT_NE(std::string(symbol.functionName).find("CaptureHere"), std::string::npos)
      << symbol.functionName;
  EXPECT_NE(std::string(symbol.modulePath).find("keel_base_tests"), std::string::npos)
      << symbol.modulePath;
  // The function's start, relative to the module, lies before the frame's address.
  EXPECT_GT(symbol.functionOffset, 0u);
  bool sawTest = false;
  for (int32 i = 0; i < count; ++i) {
    LookupSymbol(frames[i], &symbol);
    if (std::string(symbol.functionName).find("CaptureSeesTheCallingFunction") !=
        std::string::npos) {
      sawTest = true;
    }
  }
  EXPECT_TRUE(sawTest);
}

__attribute__((noinline)) int32 CaptureInAnonymousNamespace(uint64* frames) {
  const int32 written = CaptureCallStack(frames, 4);
  asm volatile("" ::: "memory");
  return written;
}

TEST(StackTraceTest, NamesFunctionsWithoutExportedSymbols) {
  uint64 frames[4];
  ASSERT_GT(CaptureInAnonymousNamespace(frames), 0);
  FrameSymbolRecord symbol;
  LookupSymbol(frames[0], &symbol);
  if (symbol.functionName[0] == '\0') GTEST_SKIP() << "no symbol table reader in this build";
  EXPECT_NE(std::string(symbol.functionName).find("CaptureInAnonymousNamespace"),
            std::string::npos)
      << symbol.functionName;
}

TEST(StackTraceTest, UnusedFramesAreZeroed) {
  uint64 frames[512];
  std::memset(frames, 0xFF, sizeof(frames));
  const int32 count = CaptureCallStack(frames, 512);
  ASSERT_LT(count, 512);
  for (int32 i = count; i < 512; ++i) ASSERT_EQ(frames[i], 0u) << i;
  EXPECT_EQ(CaptureCallStack(frames, 0), 0);
}

TEST(StackTraceTest, HashIsEqualForEqualStacks) {
  uint32 hashes[2];
  uint64 frames[2][16];
  int i = 0;
  do {
    CaptureCallStackWithHash(frames[i], 16, &hashes[i]);
    asm volatile("" : "+r"(i));  // keeps the loop from being unrolled into two call sites
  } while (++i < 2);
  // Both captures come from the same call site inside the loop.
  EXPECT_EQ(hashes[0], hashes[1]);
}

#if defined(__OPTIMIZE__) || defined(KEEL_TEST_EXPECT_LINES)
#else
TEST(StackTraceTest, FileAndLineWhenDebugInfoIsThere) {
  uint64 frames[4];
  CaptureHere(frames, 4);
  FrameSymbolRecord symbol;
  LookupSymbol(frames[0], &symbol);
  if (symbol.sourceFile[0] == '\0') GTEST_SKIP() << "no line information in this build";
  EXPECT_NE(std::string(symbol.sourceFile).find("stack_trace_test.cpp"), std::string::npos);
  EXPECT_GT(symbol.line, 0);
}
#endif

// A child forked while another thread keeps looking symbols up finds its own lookups free,
// names included: fork waits for a lookup in progress, and the child's copies of the lookup
// locks are made anew.
TEST(StackTraceTest, AChildForkedDuringLookupsLooksSymbolsUp) {
  // The looker allocates as it demangles; a sanitizer's own heap takes no lock for fork, so a
  // child copied while the looker was inside it waits for ever in its first allocation (and the
  // thread sanitizer ends a child of a process with threads that starts one).
  if (kSanitizerBuild) {
    GTEST_SKIP() << "a sanitizer's heap is not fork-safe while another thread allocates";
  }
  uint64 frame = 0;
  CaptureHere(&frame, 1);
  FrameSymbolRecord expected;
  ASSERT_TRUE(LookupSymbol(frame, &expected));
  std::atomic<bool> stop{false};
  std::thread looker([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      FrameSymbolRecord record;
      LookupSymbol(frame, &record);
    }
  });
  int failedRound = -1;
  for (int round = 0; round < 20 && failedRound < 0; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      FrameSymbolRecord record;
      const bool found = LookupSymbol(frame, &record) &&
                         std::strcmp(record.functionName, expected.functionName) == 0 &&
                         std::strcmp(record.sourceFile, expected.sourceFile) == 0;
      _exit(found ? 0 : 1);
    }
    if (child <= 0 || testing::WaitForChild(child) != 0) failedRound = round;
  }
  stop = true;
  looker.join();
  EXPECT_EQ(failedRound, -1);
}

}  // namespace
}  // namespace keel
