#include "keel/base/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace keel {

std::atomic<uint8> ExitRequestedFlag{0};

void RequestProcessExit(bool force) {
  ExitRequestedFlag.store(1, std::memory_order_seq_cst);
  if (!force) return;
  // The debug output is written unbuffered; only the stdio streams can hold text back.
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace keel
