/*
 * Wraps one std::thread so that a failed start comes back as false and joining without a thread
 * does nothing.
 */
#include "keel/diagnostics/internal/owned_thread.h"

#include <system_error>

namespace keel {

bool OwnedThread::Start(void (*body)(void* context), void* context) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread(body, context);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void OwnedThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace keel
