// The task-delay table: while switched on, the scheduler's loops sleep for the next of a fixed
// table of random short delays at each step where another thread could slip in.
#pragma once

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

class TaskDelayTable {
 public:
  static constexpr int32 kEntryCount = 45771;
  // The longest delay, in seconds.
  static constexpr float kScale = 0.0004f;
  // Entries forced to no delay, and to the fixed short delay.
  static constexpr int32 kZeroedEntries = 2288;
  static constexpr int32 kShortEntries = 457;
  static constexpr float kShortDelay = 0.00005f;

  // Fills the table from a generator seeded with seed: products of three uniform draws,
  // scaled, with the forced entries set.
  // The shared cursor starts at firstCursor (tests start it near its wrap).
  explicit TaskDelayTable(uint32 seed, uint32 firstCursor = 0);

  float Entry(int32 index) const { return delays_[index]; }
  // The next entry (the cursor moves once per call, shared by all threads): the entry at the
  // moved cursor modulo the entry count. The cursor wraps after 2^32 calls.
  float Next();

 private:
  std::atomic<uint32> cursor_;
  float delays_[kEntryCount];
};

namespace task_delay_internal {
extern std::atomic<int32> g_taskDelaysEnabled;
void DelayNow();
}  // namespace task_delay_internal

inline bool AreTaskDelaysEnabled() {
  return task_delay_internal::g_taskDelaysEnabled.load(std::memory_order_relaxed) != 0;
}
// The hook the scheduler's loops call: sleeps for the next table entry while delays are on.
inline void TaskDelayPoint() {
  if (KEEL_UNLIKELY(AreTaskDelaysEnabled())) task_delay_internal::DelayNow();
}
// The console command "toggleTaskDelays": switches the delays on or off and logs which.
void ToggleTaskDelays();

}  // namespace keel
