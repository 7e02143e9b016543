// Test support for the internal checks: while a ScopedCheckThrows lives, a failed KEEL_CHECK
// throws CheckFailedError instead of ending the process, and failed ensures are counted.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "keel/base/check.h"

namespace keel {

class CheckFailedError : public std::runtime_error {
 public:
  explicit CheckFailedError(const std::string& what) : std::runtime_error(what) {}
};

class ScopedCheckThrows {
 public:
  ScopedCheckThrows() : previousHook_(SetCheckFailureHook(&Hook)), previousReporter_(SetCheckReporter(&Quiet)) {
    EnsureCount().store(0);
  }
  ~ScopedCheckThrows() {
    SetCheckFailureHook(previousHook_);
    SetCheckReporter(previousReporter_);
  }
  ScopedCheckThrows(const ScopedCheckThrows&) = delete;
  ScopedCheckThrows& operator=(const ScopedCheckThrows&) = delete;

  // Failed ensures since this object was made (from any thread).
  static int Ensures() { return EnsureCount().load(); }

 private:
  static std::atomic<int>& EnsureCount() {
    static std::atomic<int> count{0};
    return count;
  }
  static void Quiet(const CheckFailure&) {}
  static void Hook(const CheckFailure& failure) {
    if (failure.kind == CheckKind::kEnsure) {
      EnsureCount().fetch_add(1);
      return;
    }
    std::string text = std::string(failure.expression);
    if (failure.message != nullptr) text += std::string(": ") + failure.message;
    throw CheckFailedError(text);
  }

  CheckFailureHook previousHook_;
  CheckReporter previousReporter_;
};

}  // namespace keel
