/*
 * Counts runs and tags each kept value with its run, so advancing the counter outdates them all at
 * once.
 */
#include "keel/platform/per_run_value.h"

namespace keel {
namespace {

std::atomic<uint32> g_run{1};

}  // namespace

uint32 CurrentRunOfValues() { return g_run.load(std::memory_order_acquire); }

void BeginRunOfValues() { g_run.fetch_add(1, std::memory_order_acq_rel); }

void PerRunValue::Set(uint32 value) {
  // One atomic word keeps the pair together: value 7 in run 3 is stored as 0x0000000300000007.
  state_.store((uint64{CurrentRunOfValues()} << 32) | value, std::memory_order_release);
}

}  // namespace keel
