#include "keel/base/process_exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

std::atomic<uint8> ExitRequestedFlag{0};

void RequestProcessExit(bool force) {
  ExitRequestedFlag.store(1, std::memory_order_seq_cst);
  if (!force) return;
  // The debug output is written unbuffered; only the stdio streams can hold text back.
  std::fflush(nullptr);
  _exit(1);
}

void EndProcess(bool immediate) {
  KEEL_LOG(SystemLog, kLogLevelLog, u"Ending the process (immediate %d)", immediate ? 1 : 0);
  if (!immediate) {
    RequestProcessExit(false);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

void RequestProcessExitLogged(bool force, bool flag) {
  KEEL_LOG(SystemLog, kLogLevelWarning, u"Process exit requested (force %d, flag %d)",
           force ? 1 : 0, flag ? 1 : 0);
  RequestProcessExit(force);
}

[[noreturn]] void EndProcessWithFault() {
  ::signal(SIGSEGV, SIG_DFL);
  ::raise(SIGSEGV);
  std::abort();  // the signal was blocked
}

}  // namespace keel
