#include "keel/diagnostics/assertion_report.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/check.h"
#include "keel/base/check_testing.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/performance_counter.h"
#include "keel/base/sanitizer_build.h"
#include "keel/diagnostics/assertion_testing.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/fatal_error.h"
#include "keel/diagnostics/internal/main_log_capture.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/multiline_log.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::u16string Units(const char16* text) { return text != nullptr ? text : u""; }

std::atomic<int32> g_handOvers{0};
std::mutex g_lastMutex;
std::u16string g_lastHandOver;

void RecordHandOver(const char16* report, int32) {
  g_handOvers.fetch_add(1);
  std::lock_guard<std::mutex> hold(g_lastMutex);
  g_lastHandOver = report;
}

// Ensures are reported for real here: timing is initialised, the record of reported ensures
// starts empty, hand-overs are counted, and the logged lines land in a buffer.
class EnsureReportTest : public testing::Test {
 protected:
  void SetUp() override {
    InitTiming();
    ResetReportedEnsuresForTesting();
    g_handOvers.store(0);
    previousReporter_ = SetNonFatalErrorReporter(&RecordHandOver);
    previousDevice_ = SetErrorWarningDevice(&lines_);
  }
  void TearDown() override {
    SetErrorWarningDevice(previousDevice_);
    SetNonFatalErrorReporter(previousReporter_);
    ResetReportedEnsuresForTesting();
  }

  NonFatalErrorReporter previousReporter_ = nullptr;
  LogDevice* previousDevice_ = nullptr;
  BufferedLineDevice lines_{kLogLevelControl};
};

// One call site, so that every report from it has the same text and stack (called in loops
// the compiler cannot unroll, and kept out of a tail call so its frame shows).
__attribute__((noinline)) void FailEnsure(const char16* message) {
  ReportEnsureFailure("value > 0", "ensure_site.cpp", 12, message, 0);
  asm volatile("" ::: "memory");
}

void FailEnsureTimes(int times, const char16* message) {
  const volatile int count = times;
  for (int i = 0; i < count; ++i) FailEnsure(message);
}

TEST_F(EnsureReportTest, SameTextIsHandedOverOnceAndNothingAfterFourRecords) {
  static int announced = 0;
  announced = 0;
  const UniqueHandle handle =
      EnsureCallbacks().Add(Callback<void()>::BindLambda([] { ++announced; }));
  const int64 before = GetEnsureFailureCount();
  FailEnsureTimes(3, u"same text");
  EXPECT_EQ(g_handOvers.load(), 1);
  EXPECT_EQ(GetEnsureFailureCount() - before, 3);
  EXPECT_EQ(g_lastHandOver.rfind(u"value > 0 at ensure_site.cpp(12): same text\nStack:\n", 0), 0u);

  FailEnsure(u"fourth record, a new text");
  EXPECT_EQ(g_handOvers.load(), 2);
  FailEnsure(u"fifth, new but no slot is left");
  EXPECT_EQ(g_handOvers.load(), 2);
  EXPECT_EQ(GetEnsureFailureCount() - before, 5);
  EXPECT_EQ(EnsureReportsInProgress(), 0);
  EXPECT_EQ(announced, 2);
  EnsureCallbacks().RemoveByHandle(handle);
}

TEST_F(EnsureReportTest, HandOverClearsTheErrorBuffersAndARepeatLeavesThem) {
  SecondaryErrorBuffer()[0] = 'x';
  FailEnsure(u"first");
  EXPECT_EQ(Units(GlobalErrorBuffer()), u"");
  EXPECT_EQ(SecondaryErrorBuffer()[0], 0);
  // The repeat is not new: its report stays, without its stack.
  FailEnsureTimes(2, u"again");
  EXPECT_EQ(g_handOvers.load(), 2);
  EXPECT_EQ(Units(GlobalErrorBuffer()), u"value > 0 at ensure_site.cpp(12): again\n");
}

TEST_F(EnsureReportTest, ReportIsLoggedLineByLineWithItsStack) {
  FailEnsure(u"logged");
  std::vector<std::u16string> texts;
  lines_.ForEachLine([&](const BufferedLogLine& line) {
    EXPECT_EQ(line.level, kLogLevelError);
    texts.push_back(Units(line.text.Chars()));
  });
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], u"Ensure failed:");
  EXPECT_EQ(texts[1], u"");
  EXPECT_EQ(texts[2], u"value > 0 at ensure_site.cpp(12): logged");
  EXPECT_EQ(texts[3], u"Stack:");
  // Frames are indented and one of them is this test's helper.
  bool sawHelper = false;
  for (size_t i = 4; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].rfind(u"    0x", 0), 0u) << i;
    sawHelper = sawHelper || texts[i].find(u"FailEnsure") != std::u16string::npos;
  }
  EXPECT_TRUE(sawHelper);
}

TEST_F(EnsureReportTest, FormattedFrontReportsOnlyWhenAsked) {
  const int64 before = GetEnsureFailureCount();
  EXPECT_FALSE(ReportEnsureFailureFormatted(false, "x", "f.cpp", 1, u"%d", 1));
  EXPECT_EQ(GetEnsureFailureCount(), before);
  EXPECT_EQ(lines_.LineCount(), 0);
  EXPECT_FALSE(ReportEnsureFailureFormatted(true, "x", "f.cpp", 1, u"n = %d", 7));
  EXPECT_EQ(GetEnsureFailureCount(), before + 1);
  EXPECT_EQ(g_lastHandOver.rfind(u"x at f.cpp(1): n = 7\n", 0), 0u);
}

// The report front ends write each argument as its type: a WideString for %s is its text, and
// a format chosen at run time that does not fit its argument is a failed ensure, the argument
// written whole.
TEST_F(EnsureReportTest, FormattedFrontWritesArgumentsAsTheirTypes) {
  ScopedCheckThrows checks;
  const int64 big = int64{5} << 33;
  EXPECT_FALSE(ReportEnsureFailureFormatted(true, "x", "f.cpp", 2, u"%s %lld", WideString(u"n ="), big));
  EXPECT_EQ(g_lastHandOver.rfind(u"x at f.cpp(2): n = 42949672960\n", 0), 0u);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 0);
  EXPECT_FALSE(ReportEnsureFailureFormatted(true, "x", "f.cpp", 3, RuntimeFormat{u"n = %d"}, big));
  EXPECT_EQ(g_lastHandOver.rfind(u"x at f.cpp(3): n = 42949672960\n", 0), 0u);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

TEST(ErrorReportTest, TheErrorFrontWritesArgumentsAsTheirTypes) {
  ScopedCheckThrows checks;
  const int64 big = int64{5} << 33;
  ReportErrorFormatted("site.cpp", 7, RuntimeFormat{u"%d and %s"}, big, WideString(u"text"));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  EXPECT_EQ(Units(GlobalErrorBuffer()).rfind(u"Error at site.cpp(7): 42949672960 and text\nStack:\n", 0), 0u);
  ClearErrorBuffers();
}

TEST(FatalMessageDeathTest, TheFatalMessagesWriteArgumentsAsTheirTypes) {
  const int64 big = int64{5} << 33;
  EXPECT_EXIT(
      {
        PrintFatalErrorMessage("Title", "site.cpp", 8, u"%s of %lld", WideString(u"text"), big);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "Title at site.cpp\\(8\\): text of 42949672960");
  EXPECT_EXIT(
      {
        PrintFatalErrorMessage("Title", "site.cpp", 9, RuntimeFormat{u"%d"}, big);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "Title at site.cpp\\(9\\): 42949672960");
  EXPECT_EXIT(
      {
        ReportCheckFailure("Check failed: x", "site.cpp", 10, u"%s", WideString(u"text"));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "Check failed: x at site.cpp\\(10\\): text");
}

TEST_F(EnsureReportTest, EnsureMacroReportsThroughTheAssertionPath) {
  const int64 before = GetEnsureFailureCount();
  const int zero = 0;
  EXPECT_FALSE(KEEL_ENSURE_MSG(zero == 1, "through the macro"));
  EXPECT_EQ(GetEnsureFailureCount(), before + 1);
  EXPECT_NE(g_lastHandOver.find(u"Ensure failed: zero == 1 at "), std::u16string::npos);
  EXPECT_NE(g_lastHandOver.find(u"): through the macro\n"), std::u16string::npos);
  // The site is named by its path in the repository, whatever the build machine's checkout.
  EXPECT_NE(g_lastHandOver.find(u" at keel/diagnostics/assertion_report_test.cpp("),
            std::u16string::npos)
      << ::testing::PrintToString(g_lastHandOver);
}

TEST_F(EnsureReportTest, CountsAreExactFromEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  const int64 before = GetEnsureFailureCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      FailEnsureTimes(kEach, u"from a thread");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GetEnsureFailureCount() - before, kThreads * kEach);
  EXPECT_EQ(EnsureReportsInProgress(), 0);
  // Every thread's report has the same text and stack: exactly one is new.
  EXPECT_EQ(g_handOvers.load(), 1);
}

// The fatal path's report: the message, the separator line and the stack text, bounded.
TEST(ErrorReportTest, FatalMessageLeavesMessageSeparatorAndStackInTheBuffer) {
  const std::u16string message(100, u'm');
  LogFormatted("fatal_site.cpp", 40, nullptr, kLogLevelFatal, u"%s", message.c_str());
  const std::u16string report = Units(GlobalErrorBuffer());
  const std::u16string head = u"Fatal error at fatal_site.cpp(40): " + message + u"\nStack:\n";
  ASSERT_EQ(report.rfind(head, 0), 0u);
  EXPECT_GT(report.size(), head.size() + 10);
  EXPECT_NE(report.find(u"0x", head.size()), std::u16string::npos);
  EXPECT_LT(report.size(), static_cast<size_t>(kGlobalErrorBufferUnits));
}

TEST(ErrorReportTest, StackTextIsCutToTheRoomTheReportLeaves) {
  // Room for part of the stack only: it is cut, and the report fills its 4096-unit buffer.
  const std::u16string message(3900, u'k');
  FormatErrorReport(u"e", "f.cpp", 1, message.c_str(), 0, 0);
  const std::u16string report = Units(GlobalErrorBuffer());
  const std::u16string head = u"e at f.cpp(1): " + message + u"\nStack:\n0x";
  ASSERT_EQ(report.rfind(head, 0), 0u);
  EXPECT_EQ(report.size(), 4095u + 1u);
  EXPECT_EQ(report.back(), u'\n');
}

TEST(ErrorReportTest, MessageTooLongForTheReportLeavesTheStackOut) {
  const std::u16string message(4090, u'k');
  FormatErrorReport(u"e", "f.cpp", 1, message.c_str(), 0, 0);
  const std::u16string report = Units(GlobalErrorBuffer());
  EXPECT_EQ(report.find(u"Stack:"), std::u16string::npos);
  EXPECT_EQ(report, (u"e at f.cpp(1): " + message).substr(0, 4095) + u"\n");
}

TEST(ErrorReportTest, AssertionHookSeesEveryReportFirst) {
  static std::u16string seen;
  const AssertionHook previous = SetAssertionHook(
      [](const char16* expression, const char* file, int32 line, const char16* message) {
        seen = Units(expression) + u"|" + std::u16string(file, file + 5) + u"|" +
               std::u16string(1, char16(u'0' + line)) + u"|" + Units(message);
        return int32{3};
      });
  FormatErrorReport(u"expr", "h.cpp", 7, u"text", 1, 0);
  EXPECT_EQ(seen, u"expr|h.cpp|7|text");
  EXPECT_EQ(CallAssertionHook(u"a", "b.cpp", 1, u"c"), 3);
  SetAssertionHook(previous);
  EXPECT_EQ(CallAssertionHook(u"a", "b.cpp", 1, u"c"), 0);
}

class StandardErrorDevice final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel, const NameValue*) override {
    std::fprintf(stderr, "device got %d units\n", static_cast<int>(Units(text).size()));
  }
};

TEST(FatalTailDeathTest, EndsTheProcessWithAndWithoutADevice) {
  EXPECT_DEATH(
      {
        FormatErrorReport(u"Fatal error", "tail.cpp", 3, u"no device", 1, 0);
        FatalErrorTail();
      },
      "Fatal: Fatal error at tail.cpp\\(3\\): no device");
  // A device that returns does not let the process carry on.
  EXPECT_DEATH(
      {
        StandardErrorDevice device;
        SetFatalErrorDevice(&device);
        FormatErrorReport(u"Fatal error", "tail.cpp", 4, u"device", 1, 0);
        FatalErrorTail();
      },
      "device got [0-9]+ units");
}

TEST(CheckReportDeathTest, FailedCheckPrintsItsReportAndEnds) {
  EXPECT_DEATH(KEEL_CHECKF(1 + 1 == 3, "sum is %d", 2),
               "Check failed: 1 \\+ 1 == 3 at .*assertion_report_test.cpp\\([0-9]+\\): sum is 2");
}

// A fatal report made on a thread with a small stack is still written whole, its stack trace
// with files and lines included: the symbol lookups need far more stack than such a thread
// has. A failed ensure's report, on the same stacks, names its caller too.
LogChannel g_smallStackChannel(u"SmallStack", kLogLevelLog, kLogLevelVeryVerbose);

void ReportFatallyHere(void*) { KEEL_LOG_FATAL(g_smallStackChannel, u"on a small stack"); }

TEST(FatalReportDeathTest, AReportOnASmallStackKeepsItsStackTrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const uint64 kib : {64, 128}) {
    SCOPED_TRACE(kib);
    EXPECT_DEATH(
        {
          NativeThread thread;
          if (thread.Start(&ReportFatallyHere, nullptr, kib * 1024)) thread.Join();
        },
        "on a small stack\nStack:\n.*ReportFatallyHere.*assertion_report_test.cpp:[0-9]+\\]");
  }
}

// The stack a report must make do with. Sanitizers' frames are several times larger, and their
// own calls take stack besides.
constexpr size_t kStackLeft = kSanitizerBuild ? 96 << 10 : 16 << 10;

struct StackLeftRun {
  size_t left;
  void (*body)();
};

__attribute__((noinline)) void RunBelowBlock(size_t bytes, void (*body)()) {
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  block[0] = 0;
  body();
  asm volatile("" : : "r"(block) : "memory");
}

// The body runs deep in a thread's stack, with about run->left bytes below it.
void RunWithStackLeftOnThisThread(void* context) {
  const auto* run = static_cast<const StackLeftRun*>(context);
  pthread_attr_t attributes;
  void* lowest = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  pthread_attr_getstack(&attributes, &lowest, &size);
  pthread_attr_destroy(&attributes);
  const size_t above = static_cast<size_t>(static_cast<char*>(__builtin_frame_address(0)) - static_cast<char*>(lowest));
  // RunBelowBlock's own frame is within the slack.
  constexpr size_t kSlack = 512;
  RunBelowBlock(above > run->left + kSlack ? above - run->left - kSlack : 0, run->body);
}

// Runs body on a thread of its own (of stackBytes) with about left bytes of stack below it.
void RunWithStackLeft(size_t stackBytes, size_t left, void (*body)()) {
  StackLeftRun run{left, body};
  NativeThread thread;
  if (thread.Start(&RunWithStackLeftOnThisThread, &run, stackBytes)) thread.Join();
}

// Kept out of tail calls, so that their frames show in the reports' stacks.
__attribute__((noinline)) void FailEnsureOnLittleStack() {
  KEEL_ENSURE_MSG(false, "ensured on little stack");
  asm volatile("" ::: "memory");
}
void FailCheckOnLittleStack() { KEEL_CHECK_MSG(false, "checked on little stack"); }
void LogFatallyOnLittleStack() { KEEL_LOG_FATAL(g_smallStackChannel, u"logged fatally on little stack"); }

// An ensure, a check and a fatal log report on any thread with 16 KiB of stack left: deep in a
// large thread, and at the top of a thread of 32 KiB (glibc's threads keep their thread-local
// data at the top of their stacks, so a little less is left there).
TEST_F(EnsureReportTest, AnEnsureReportsWithLittleStackLeft) {
  const int64 before = GetEnsureFailureCount();
  RunWithStackLeft(1 << 20, kStackLeft, &FailEnsureOnLittleStack);
  RunWithStackLeft(kStackLeft + (16 << 10), kStackLeft, &FailEnsureOnLittleStack);
  EXPECT_EQ(GetEnsureFailureCount(), before + 2);
  EXPECT_GE(g_handOvers.load(), 1);
  std::lock_guard<std::mutex> hold(g_lastMutex);
  EXPECT_NE(g_lastHandOver.find(u"ensured on little stack\nStack:\n"), std::u16string::npos);
  EXPECT_NE(g_lastHandOver.find(u"FailEnsureOnLittleStack"), std::u16string::npos) << NarrowTestText(g_lastHandOver.c_str());
}

TEST(LittleStackDeathTest, ACheckAndAFatalLogReportWithLittleStackLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const size_t stackBytes : {size_t{1} << 20, kStackLeft + (16 << 10)}) {
    SCOPED_TRACE(stackBytes);
    EXPECT_EXIT(RunWithStackLeft(stackBytes, kStackLeft, &FailCheckOnLittleStack), testing::KilledBySignal(SIGABRT),
                "Check failed: false at .*assertion_report_test.cpp\\([0-9]+\\): checked on little stack");
    EXPECT_EXIT(RunWithStackLeft(stackBytes, kStackLeft, &LogFatallyOnLittleStack), testing::KilledBySignal(SIGABRT),
                "logged fatally on little stack\nStack:\n.*LogFatallyOnLittleStack");
  }
}

// Captures what LogMultilineText writes on the main log.
class MultilineTest : public testing::Test {
 protected:
  std::vector<std::u16string> Texts() { return capture_.Texts(); }

  ScopedMainLogCapture capture_;
  NameValue channel_ = NameValue::FromText(u"Block");
};

TEST_F(MultilineTest, SplitsAtEachKindOfLineBreak) {
  LogMultilineText(&channel_, "m.cpp", 1, u"Header", u"a\r\nb\nc", kLogLevelLog);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Header", u"", u"a", u"b", u"c"}));
}

TEST_F(MultilineTest, EmptyLinesStayAndATrailingBreakAddsNone) {
  LogMultilineText(&channel_, "m.cpp", 1, u"H", u"a\r\rb\n", kLogLevelLog);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"H", u"", u"a", u"", u"b"}));
}

TEST_F(MultilineTest, LongLinesGoOutInPiecesOf1023Units) {
  const std::u16string line = std::u16string(1023, u'a') + std::u16string(1023, u'b') +
                              std::u16string(454, u'c');
  LogMultilineText(&channel_, "m.cpp", 1, u"H", (line + u"\nend").c_str(), kLogLevelLog);
  const std::vector<std::u16string> texts = Texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[2], line.substr(0, 1023));
  EXPECT_EQ(texts[3], line.substr(1023, 1023));
  EXPECT_EQ(texts[4], line.substr(2046));
  EXPECT_EQ(texts[4].size(), 454u);
  EXPECT_EQ(texts[5], u"end");
}

TEST_F(MultilineTest, StackDumpNamesTheCaller) {
  DumpStackToLog(u"Where we are:", kLogLevelLog);
  const std::vector<std::u16string> texts = Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], u"Where we are:");
  bool sawTest = false;
  for (const std::u16string& text : texts) {
    sawTest = sawTest || text.find(u"StackDumpNamesTheCaller") != std::u16string::npos;
  }
  EXPECT_TRUE(sawTest);
}

}  // namespace
}  // namespace keel
