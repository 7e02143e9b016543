/*
 * Fills one process-wide table of small pseudo-random delays and lets scheduler loops sleep
 * through it entry by entry. ToggleTaskDelays flips the flag that TaskDelayPoint tests, and while
 * it is set DelayNow takes the next entry from the shared table and sleeps for it.
 */
#include "keel/tasks/task_delay_table.h"

#include <bit>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/performance_counter.h"
#include "keel/diagnostics/console/console_handles.h"

namespace keel {
namespace task_delay_internal {
std::atomic<int32> g_taskDelaysEnabled{0};
}

namespace {

// A uniform draw in [0, 1) from a 32-bit linear congruential step.
float Draw(uint32* state) {
  *state = *state * 196314165u + 907633515u;
  // The top 23 bits become the fraction of a float in [1, 2): a shifted state of 0x400000 gives
  // 1.5, so the draw is 0.5.
  return std::bit_cast<float>((*state >> 9) | 0x3f800000u) - 1.0f;
}

int32 DrawIndex(uint32* state) {
  const int32 index = static_cast<int32>(Draw(state) * TaskDelayTable::kEntryCount);
  return index < TaskDelayTable::kEntryCount ? index : TaskDelayTable::kEntryCount - 1;
}

TaskDelayTable& ProcessTable() {
  // Never deleted, so a thread still pausing during process exit finds it intact.
  static TaskDelayTable* table =
      new TaskDelayTable(static_cast<uint32>(ReadPerformanceCounter()));
  return *table;
}

ConsoleCommandHandle g_toggleCommand(
    u"toggleTaskDelays",
    u"Switches the random task delays on or off: the scheduler's loops then pause at random "
    u"to shake out races.",
    ConsolePlainHandler::BindFunction(&ToggleTaskDelays));

}  // namespace

TaskDelayTable::TaskDelayTable(uint32 seed, uint32 firstCursor) : cursor_(firstCursor) {
  uint32 state = seed;
  for (float& delay : delays_) delay = Draw(&state);
  for (int32 pass = 0; pass < 2; ++pass) {
    for (float& delay : delays_) delay *= Draw(&state);
  }
  for (float& delay : delays_) delay *= kScale;
  // Indexes may repeat and a short entry may replace a zero, so both constants are upper bounds.
  for (int32 i = 0; i < kZeroedEntries; ++i) delays_[DrawIndex(&state)] = 0.0f;
  for (int32 i = 0; i < kShortEntries; ++i) delays_[DrawIndex(&state)] = kShortDelay;
}

float TaskDelayTable::Next() {
  // Unsigned: the count wraps instead of overflowing.
  const uint32 moved = cursor_.fetch_add(1, std::memory_order_relaxed) + 1u;
  return delays_[moved % static_cast<uint32>(kEntryCount)];
}

namespace task_delay_internal {
void DelayNow() {
  const float delay = ProcessTable().Next();
  if (delay > 0.0f) SleepSeconds(delay);
}
}  // namespace task_delay_internal

void ToggleTaskDelays() {
  // Built before the first delay, so that switching on costs the loops nothing later.
  ProcessTable();
  // The atomic flip returns the old value: 0 means the delays are on now.
  const int32 was = task_delay_internal::g_taskDelaysEnabled.fetch_xor(1);
  KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"Task delays are %s.", was == 0 ? u"on" : u"off");
}

}  // namespace keel
