/*
 * The slow path of NextCounter: it logs the wrap, then delays the calling thread before its
 * exchange is tried.
 */
#include "keel/memory/internal/tagged_word.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/memory/race_test_delay.h"

namespace keel::lock_free_internal {

void LockFreeAbaWrapWait() {
  KEEL_LOG(LockFreeLog, kLogLevelLog, u"A lock-free change counter wrapped; waiting a moment.");
  RaceTestSleep();
}

}  // namespace keel::lock_free_internal
