// FirstException: keeps the first exception that any of several threads working for one caller
// catches, for the caller to rethrow once all of them are done; the text of an exception, and
// the end of a body whose exception nobody can take.
#pragma once

#include <atomic>
#include <exception>

#include "keel/base/types.h"

namespace keel {

class FirstException {
 public:
  FirstException() = default;
  FirstException(const FirstException&) = delete;
  FirstException& operator=(const FirstException&) = delete;

  // Inside a catch block: keeps the exception being handled when it is the first one; a later
  // one is dropped.
  void Keep() noexcept {
    if (!caught_.exchange(true, std::memory_order_acq_rel)) exception_ = std::current_exception();
  }
  // Whether one was caught: a hint to leave work undone, which may come late.
  bool Caught() const { return caught_.load(std::memory_order_relaxed); }
  // Once every thread that may keep one is done, and their end is ordered before this call:
  // rethrows the exception kept, if there is one. It is taken out, so that the exception's
  // last reference is the caller's: a worker that drops this object later does not release
  // the exception under the caller's handler.
  void RethrowIfCaught() {
    if (!caught_.load(std::memory_order_acquire)) return;
    std::exception_ptr exception = std::move(exception_);
    if (exception) std::rethrow_exception(std::move(exception));
  }

 private:
  std::atomic<bool> caught_{false};
  std::exception_ptr exception_;
};

// The text of an exception (not null), for a log line: what() of a std::exception, else a
// fixed text. It lives as long as the exception does.
inline const char* ExceptionText(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

// Inside a catch block, for a body that has nobody to hand its exception to: logs "<what>
// threw: <the exception's text>" at fatal level and ends the process.
[[noreturn]] void EndProcessOnEscapedException(const char16* what);

}  // namespace keel
