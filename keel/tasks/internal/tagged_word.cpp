#include "keel/tasks/internal/tagged_word.h"

#include <chrono>
#include <thread>

namespace keel::lock_free_internal {

void LockFreeAbaWrapWait() {
  // TODO(diagnostics): a level-5 message on LockFreeLog once logging exists.
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

}  // namespace keel::lock_free_internal
