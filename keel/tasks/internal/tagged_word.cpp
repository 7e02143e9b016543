/*
 * Logs that a lock-free change counter wrapped, then holds the calling thread in RaceTestSleep
 * before it goes on.
 */
#include "keel/tasks/internal/tagged_word.h"

#include "keel/diagnostics/log_formatted.h"
#include "keel/startup/log_channels.h"
#include "keel/tasks/race_test_delay.h"

namespace keel::lock_free_internal {

void LockFreeAbaWrapWait() {
  KEEL_LOG(LockFreeLog, kLogLevelLog, u"A lock-free change counter wrapped; waiting a moment.");
  RaceTestSleep();
}

}  // namespace keel::lock_free_internal
