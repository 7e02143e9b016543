/*
 * Turns a failed check or ensure into a CheckFailure, hands it to the installed reporter and then
 * to the optional hook. A check then ends the process, while an ensure returns to its caller. The
 * reporter and hook are process-wide atomics, so they can be swapped while other threads report
 * failures.
 */
#include "keel/base/check.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "keel/base/debugger.h"

namespace keel {
namespace {

void ReportToStandardError(const CheckFailure& failure) {
  std::fprintf(stderr, "%s:%d: %s failed: %s%s%s\n", failure.file, failure.line,
               failure.kind == CheckKind::kCheck ? "check" : "ensure", failure.expression,
               failure.message != nullptr ? ": " : "",
               failure.message != nullptr ? failure.message : "");
  std::fflush(stderr);
}

std::atomic<CheckReporter> g_reporter{&ReportToStandardError};
std::atomic<CheckFailureHook> g_hook{nullptr};

// The reporter runs first, so the failure is already reported if the hook does not return. The
// hook is loaded once, so the pointer tested is the one called.
void Deliver(const CheckFailure& failure) {
  g_reporter.load(std::memory_order_acquire)(failure);
  if (CheckFailureHook hook = g_hook.load(std::memory_order_acquire)) hook(failure);
}

[[noreturn]] void Stop() {
  if (IsDebuggerPresent()) DebugBreak();
  // abort need not flush open streams, so buffered output is written out first.
  std::fflush(nullptr);
  std::abort();
}

}  // namespace

CheckReporter SetCheckReporter(CheckReporter reporter) {
  // Null selects the default reporter, which keeps g_reporter callable without a test in Deliver.
  return g_reporter.exchange(reporter != nullptr ? reporter : &ReportToStandardError,
                             std::memory_order_acq_rel);
}

CheckFailureHook SetCheckFailureHook(CheckFailureHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

void CheckFailed(const char* file, int32 line, const char* expression, const char* message) {
  Deliver({CheckKind::kCheck, file, line, expression, message});
  Stop();
}

void CheckFailedFormat(const char* file, int32 line, const char* expression, const char* format,
                       ...) {
  // A fixed buffer: checks fail on paths where allocating may be what went wrong.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  CheckFailed(file, line, expression, message);
}

void EnsureFailed(const char* file, int32 line, const char* expression, const char* message) {
  Deliver({CheckKind::kEnsure, file, line, expression, message});
}

void EnsureFailedFormat(const char* file, int32 line, const char* expression, const char* format,
                        ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // The text lives in this stack frame, cut to 1023 characters, so a reporter that keeps it must
  // copy it.
  EnsureFailed(file, line, expression, message);
}

}  // namespace keel
