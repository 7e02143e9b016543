#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "keel/base/native_thread.h"
#include "keel/base/sanitizer_build.h"
#include "keel/base/stack_trace.h"
#include "keel/platform/back_trace_symbols.h"

// Counting replacements of the global allocation functions, so that a test can show that the
// back-trace text is made without allocating. Every form is replaced, so that blocks never
// cross between these and another definition of the set.
namespace {

thread_local bool t_countAllocations = false;
thread_local int t_allocations = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment) {
  if (t_countAllocations) ++t_allocations;
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  return block;
}

void* CountedAllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = CountedAllocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Out of line, so that the compiler does not pair an inlined free with the operator new that
// made the block and warn about a mismatch.
__attribute__((noinline)) void CountedFree(void* block) { std::free(block); }

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return CountedAllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return CountedAllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return CountedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return CountedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return CountedAllocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  CountedFree(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  CountedFree(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { CountedFree(block); }

namespace keel {

// Outside the anonymous namespace, so that its name is in the dynamic symbol table.
__attribute__((noinline)) void DumpHere(char* out, uint64 size, uint32 skip) {
  DumpBackTraceToBuffer(out, size, skip, nullptr);
  asm volatile("" ::: "memory");  // keep the call from becoming a tail call
}

namespace {

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *at;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Fill(char (&field)[1024], const char* text) {
  const std::size_t length = strnlen(text, sizeof(field) - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

FrameSymbolRecord MakeRecord(const char* modulePath, const char* function, const char* file,
                             int32 line, uint64 programCounter) {
  FrameSymbolRecord record;
  Fill(record.modulePath, modulePath);
  Fill(record.functionName, function);
  Fill(record.sourceFile, file);
  record.line = line;
  record.programCounter = programCounter;
  return record;
}

TEST(BackTraceTextTest, ANewRecordIsCleared) {
  FrameSymbolRecord record;
  EXPECT_EQ(record.modulePath[0], '\0');
  EXPECT_EQ(record.functionName[1023], '\0');
  EXPECT_EQ(record.sourceFile[0], '\0');
  EXPECT_EQ(record.line, 0);
  EXPECT_EQ(record.functionOffset, 0u);
  EXPECT_EQ(record.programCounter, 0u);
}

TEST(BackTraceTextTest, SymbolLineTable) {
  struct Case {
    const char* modulePath;
    const char* function;
    const char* file;
    int32 line;
    const char* expected;
    bool known;
  };
  const Case cases[] = {
      {"/usr/lib/libkeel.so", "keel::Run()", "/src/run.cpp", 12,
       "0x0000000000001234 libkeel.so!keel::Run() [/src/run.cpp:12]", true},
      // An unknown function still gives the address, the module and the placeholder.
      {"/usr/lib/libkeel.so", "", "", 0, "0x0000000000001234 libkeel.so![unknown function]",
       false},
      // The module name is what follows the later of the two separators.
      {"C:\\bin/sub\\mod.dll", "f", "", 0, "0x0000000000001234 mod.dll!f", true},
      {"a\\b/c.so", "f", "", 0, "0x0000000000001234 c.so!f", true},
      {"plain.so", "f", "", 0, "0x0000000000001234 plain.so!f", true},
      // No module name: neither the name nor the separator.
      {"", "f", "", 0, "0x0000000000001234 f", true},
      {"/lib/", "f", "", 0, "0x0000000000001234 f", true},
      // File and line only when both are known.
      {"m.so", "f", "x.cpp", 0, "0x0000000000001234 m.so!f", true},
      {"m.so", "f", "x.cpp", -1, "0x0000000000001234 m.so!f", true},
      {"m.so", "f", "", 7, "0x0000000000001234 m.so!f", true},
  };
  for (const Case& c : cases) {
    const FrameSymbolRecord record = MakeRecord(c.modulePath, c.function, c.file, c.line, 0x1234);
    char out[2048] = {};
    EXPECT_EQ(FormatSymbolLine(record, out, sizeof(out)), c.known) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(BackTraceTextTest, SymbolLinesAreCutAndOutStaysTerminated) {
  const std::string modulePath = "/" + std::string(700, 'm');
  const std::string function(700, 'f');
  const FrameSymbolRecord record = MakeRecord(modulePath.c_str(), function.c_str(), "a.cpp", 3, 1);
  // The line itself is cut to 1023 characters.
  std::vector<char> big(4096, '\0');
  EXPECT_TRUE(FormatSymbolLine(record, big.data(), big.size()));
  EXPECT_EQ(std::strlen(big.data()), 1023u);
  EXPECT_EQ(std::string(big.data(), 19), "0x0000000000000001 ");

  // Out with fewer free bytes than the line gets a terminated prefix, and nothing past it.
  char small[16];
  std::memset(small, 'x', sizeof(small));
  std::strcpy(small, "abc");
  FormatSymbolLine(record, small, 10);
  EXPECT_STREQ(small, "abc0x0000");
  EXPECT_EQ(small[10], 'x');

  // A full buffer stays as it is; a null one is left alone.
  EXPECT_TRUE(FormatSymbolLine(record, small, 10));
  EXPECT_STREQ(small, "abc0x0000");
  EXPECT_TRUE(FormatSymbolLine(record, nullptr, 10));
}

TEST(BackTraceTextTest, ProgramCounterText) {
  char out[1024] = "first line\n";
  EXPECT_FALSE(ProgramCounterToText(0, reinterpret_cast<uint64>(&DumpHere), nullptr, 10));
  EXPECT_FALSE(ProgramCounterToText(0, reinterpret_cast<uint64>(&DumpHere), out, 0));
  EXPECT_TRUE(ProgramCounterToText(3, reinterpret_cast<uint64>(&DumpHere), out, sizeof(out)));
  const std::string text = out;
  EXPECT_EQ(text.rfind("first line\n0x", 0), 0u) << text;
  EXPECT_NE(text.find("keel_base_tests!"), std::string::npos) << text;
  EXPECT_NE(text.find("DumpHere"), std::string::npos) << text;

  char unknown[256] = {};
  EXPECT_FALSE(ProgramCounterToText(0, 0x10, unknown, sizeof(unknown)));
  EXPECT_STREQ(unknown, "0x0000000000000010 [unknown function]");
}

TEST(BackTraceTextTest, DumpStartsAtTheCallerAndNamesTheTestFunction) {
  char text[16384] = {};
  DumpHere(text, sizeof(text), 0);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 98u);
  EXPECT_EQ(text[std::strlen(text) - 1], '\n');
  EXPECT_NE(lines[0].find("DumpHere"), std::string::npos) << text;

  char skipped[16384] = {};
  DumpHere(skipped, sizeof(skipped), 1);
  const std::vector<std::string> outer = Lines(skipped);
  ASSERT_EQ(outer.size(), lines.size() - 1) << skipped;
  EXPECT_EQ(outer[0].find("DumpHere"), std::string::npos) << skipped;
  // The test body is a local function: its name needs the full symbol table (libdw).
  FrameSymbolRecord probe;
  uint64 frame = 0;
  CaptureCallStack(&frame, 1);
  LookupSymbol(frame, &probe);
  if (probe.functionName[0] == '\0') GTEST_SKIP() << "no symbol table reader in this build";
  EXPECT_NE(outer[0].find("DumpStartsAtTheCallerAndNamesTheTestFunction"), std::string::npos)
      << skipped;
}

TEST(BackTraceTextTest, DumpIntoASmallBufferAllocatesNothing) {
  char text[16384] = {};
  DumpHere(text, sizeof(text), 0);  // the first lookup sets up the symbol reader
  std::memset(text, 'x', sizeof(text));
  text[0] = '\0';
  t_allocations = 0;
  t_countAllocations = true;
  DumpHere(text, 40, 0);
  char more[4096] = {};
  DumpHere(more, sizeof(more), 0);
  ProgramCounterToText(0, reinterpret_cast<uint64>(&DumpHere), more, sizeof(more));
  t_countAllocations = false;
  EXPECT_EQ(t_allocations, 0);
  EXPECT_EQ(std::strlen(text), 39u);
  EXPECT_EQ(text[40], 'x');
  EXPECT_NE(std::strstr(more, "DumpHere"), nullptr);
  DumpHere(nullptr, 100, 0);  // nothing to write into: nothing happens
  DumpHere(more, 0, 0);
}

}  // namespace

// Outside the anonymous namespace, so that its name is in the dynamic symbol table.
__attribute__((noinline)) void CaptureSymbolsHere(GrowableArray<FrameSymbolRecord>& out,
                                                  uint32 skip, uint32 maxDepth) {
  CaptureBackTraceSymbols(out, skip, maxDepth, nullptr);
  asm volatile("" ::: "memory");
}

namespace {

TEST(BackTraceTextTest, CapturedSymbolsStartAtTheCaller) {
  GrowableArray<FrameSymbolRecord> records;
  records.AppendUnset(3);  // emptied first
  CaptureSymbolsHere(records, 0, 200);
  ASSERT_GE(records.Count(), 2);
  EXPECT_LE(records.Count(), 98);  // 100 frames captured, the capture's own two dropped
  EXPECT_NE(std::string(records[0].functionName).find("CaptureSymbolsHere"), std::string::npos)
      << records[0].functionName;
  EXPECT_NE(records[0].programCounter, 0u);
  const int32 all = records.Count();

  CaptureSymbolsHere(records, 1, 200);
  EXPECT_EQ(records.Count(), all - 1);
  EXPECT_EQ(std::string(records[0].functionName).find("CaptureSymbolsHere"), std::string::npos);

  CaptureSymbolsHere(records, 0, 1);
  ASSERT_EQ(records.Count(), 1);
  EXPECT_NE(std::string(records[0].functionName).find("CaptureSymbolsHere"), std::string::npos);
  CaptureSymbolsHere(records, 1000, 5);
  EXPECT_EQ(records.Count(), 0);
}

// A thread with a small stack gets its whole trace, files and lines included: the symbol
// lookups, which need far more stack than it has, run on a stack of their own.
struct SmallStackTrace {
  char text[16384];
  GrowableArray<FrameSymbolRecord> records;
};

__attribute__((noinline)) void TraceOnASmallStack(void* context) {
  auto* trace = static_cast<SmallStackTrace*>(context);
  DumpBackTraceToBuffer(trace->text, sizeof(trace->text), 0, nullptr);
  CaptureBackTraceSymbols(trace->records, 0, 200, nullptr);
  asm volatile("" ::: "memory");
}

TEST(BackTraceTextTest, AThreadWithASmallStackGetsItsWholeTrace) {
  FrameSymbolRecord probe;
  uint64 frame = 0;
  CaptureCallStack(&frame, 1);
  LookupSymbol(frame, &probe);
  if (probe.sourceFile[0] == '\0') GTEST_SKIP() << "no line table reader in this build";
  for (const uint64 kib : {64, 128}) {
    SCOPED_TRACE(kib);
    SmallStackTrace trace{};
    NativeThread thread;
    ASSERT_TRUE(thread.Start(&TraceOnASmallStack, &trace, kib * 1024));
    thread.Join();
    const std::vector<std::string> lines = Lines(trace.text);
    ASSERT_GE(lines.size(), 2u) << trace.text;
    EXPECT_NE(lines[0].find("TraceOnASmallStack"), std::string::npos) << trace.text;
    EXPECT_NE(lines[0].find("back_trace_text_test.cpp:"), std::string::npos) << trace.text;
    ASSERT_GE(trace.records.Count(), 2);
    EXPECT_NE(std::string(trace.records[0].functionName).find("TraceOnASmallStack"), std::string::npos);
    EXPECT_NE(std::string(trace.records[0].sourceFile).find("back_trace_text_test.cpp"), std::string::npos);
    EXPECT_GT(trace.records[0].line, 0);
  }
}

char g_signalTrace[16384];

void DumpFromSignalContext(int, siginfo_t*, void* context) {
  g_signalTrace[0] = '\0';
  DumpBackTraceToBuffer(g_signalTrace, sizeof(g_signalTrace), 0, context);
}

__attribute__((noinline)) void RaiseForTrace() {
  raise(SIGUSR2);
  asm volatile("" ::: "memory");
}

TEST(BackTraceTextTest, ASignalContextStartsTheTraceAtTheInterruptedCode) {
#if defined(KEEL_THREAD_SANITIZER)
  // Naming frames demangles, which allocates; a crash handler accepts that, but
  // ThreadSanitizer reports any allocation inside a signal handler.
  GTEST_SKIP() << "symbolizing inside a signal handler is reported by ThreadSanitizer";
#endif
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_sigaction = &DumpFromSignalContext;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  RaiseForTrace();
  sigaction(SIGUSR2, &previous, nullptr);
  const std::string trace = g_signalTrace;
  EXPECT_NE(trace.find("RaiseForTrace"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("DumpFromSignalContext"), std::string::npos) << trace;

  // A context whose instruction is on no frame of this thread gives no lines.
  ucontext_t elsewhere = {};
  elsewhere.uc_mcontext.gregs[REG_RIP] = 0x10;
  char text[256] = {};
  DumpBackTraceToBuffer(text, sizeof(text), 0, &elsewhere);
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace keel
