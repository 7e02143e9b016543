// The two internal checks: KEEL_CHECK (a checked error: report, then break or abort) and
// KEEL_ENSURE (a non-fatal check: report and go on). Reports go through a replaceable reporter.
#pragma once

#include "keel/base/types.h"

namespace keel {

enum class CheckKind : uint8 { kCheck, kEnsure };

struct CheckFailure {
  CheckKind kind;
  const char* file;
  int32 line;
  const char* expression;
  const char* message;  // may be null
};

// Delivers the report of a failed check. The default prints to standard error; the
// diagnostics subsystem installs its assertion path here. Returns the previous reporter.
using CheckReporter = void (*)(const CheckFailure& failure);
CheckReporter SetCheckReporter(CheckReporter reporter);

// Runs after the report, in place of the break. For tests: a hook that throws lets a table of
// bad calls be asserted in one process. A hook that returns from a checked error still ends
// the process; after an ensure the code goes on. Returns the previous hook.
using CheckFailureHook = void (*)(const CheckFailure& failure);
CheckFailureHook SetCheckFailureHook(CheckFailureHook hook);

[[noreturn]] void CheckFailed(const char* file, int32 line, const char* expression,
                              const char* message);
[[noreturn]] void CheckFailedFormat(const char* file, int32 line, const char* expression,
                                    const char* format, ...) __attribute__((format(printf, 4, 5)));
void EnsureFailed(const char* file, int32 line, const char* expression, const char* message);
void EnsureFailedFormat(const char* file, int32 line, const char* expression, const char* format,
                        ...) __attribute__((format(printf, 4, 5)));

}  // namespace keel

#define KEEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define KEEL_UNLIKELY(x) __builtin_expect(!!(x), 0)

#define KEEL_CHECK(cond) \
  (KEEL_LIKELY(cond) ? (void)0 : ::keel::CheckFailed(__FILE__, __LINE__, #cond, nullptr))
#define KEEL_CHECK_MSG(cond, message) \
  (KEEL_LIKELY(cond) ? (void)0 : ::keel::CheckFailed(__FILE__, __LINE__, #cond, message))
// printf-style message; the arguments are evaluated only when the check fails.
#define KEEL_CHECKF(cond, ...) \
  (KEEL_LIKELY(cond) ? (void)0 : ::keel::CheckFailedFormat(__FILE__, __LINE__, #cond, __VA_ARGS__))

// Each ensure is an expression worth its condition: `if (!KEEL_ENSURE(p)) return false;`
#define KEEL_ENSURE(cond) \
  (KEEL_LIKELY(cond) || (::keel::EnsureFailed(__FILE__, __LINE__, #cond, nullptr), false))
#define KEEL_ENSURE_MSG(cond, message) \
  (KEEL_LIKELY(cond) || (::keel::EnsureFailed(__FILE__, __LINE__, #cond, message), false))
#define KEEL_ENSUREF(cond, ...) \
  (KEEL_LIKELY(cond) ||         \
   (::keel::EnsureFailedFormat(__FILE__, __LINE__, #cond, __VA_ARGS__), false))
