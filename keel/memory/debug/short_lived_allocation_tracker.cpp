/*
 * Counts, for each allocating call stack, the blocks freed in the same interval they were
 * allocated in, an interval running from one Update to the next. A console command switches
 * recording on and sets how many intervals to wait. Each Update while recording forgets the blocks
 * seen so far but keeps the counts, until the last one switches recording off and logs the worst
 * stacks.
 */
#include "keel/memory/debug/short_lived_allocation_tracker.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_functions.h"
#include "keel/containers/sorting.h"
#include "keel/platform/command_line_switches.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/wide_string.h"

namespace keel {

std::atomic<bool> SecondProxyAtStart{false};

namespace {

constexpr const char16* kStartCommand = u"mem.ShortLivedStart";
constexpr const char16* kIntervalsKey = u"intervals";

}  // namespace

void ShortLivedAllocationTracker::Initialize() {
  if (initialized_) return;
  AllocatorProxy::Initialize();
  // The tables allocate while they are sized; the bracket marks that memory as the tracker's own.
  EnterReentrancy();
  intervalBlocks_.Reserve(sizes_.intervalBlocks);
  if (counts_.Capacity() < sizes_.intervalBlocks) counts_.SetCapacityExact(sizes_.intervalBlocks);
  LeaveReentrancy();
}

// Being switched off is reported as reentrancy, so one test covers both. The acquire pairs with
// the release in HandleCommand, making intervalsLeft_ visible to a thread that sees true.
bool ShortLivedAllocationTracker::IsReentrant() {
  return !enabled_.load(std::memory_order_acquire) || AllocatorProxy::IsReentrant();
}

bool ShortLivedAllocationTracker::HandleCommand(void* context, const char16* command,
                                                LogDevice* out) {
  const char16* at = command;
  while (*at == u' ' || *at == u'\t') ++at;
  const uint64 length = TextLength(kStartCommand);
  // A whole word is required: the command followed directly by another letter goes on to the inner
  // allocator.
  const bool matches = StringCompareNoCaseN(at, kStartCommand, length) == 0 &&
                       (at[length] == 0 || at[length] == u' ' || at[length] == u'\t');
  if (!matches) return inner_->HandleCommand(context, command, out);
  int32 intervals = 0;
  // "intervals=<n>" after the word, read like a switch; absent: report at the first update.
  const char16* after = at + length;
  while (*after == u' ' || *after == u'\t') ++after;
  // The dash makes the argument look like a switch: "intervals=3" is read as "-intervals=3".
  WideString rest(u"-");
  rest.AppendUnits(after, static_cast<int32>(TextLength(after)));
  if (!CommandLineSwitchValue(rest.Chars(), kIntervalsKey, &intervals) || intervals < 0) {
    intervals = 0;
  }
  ScopedLock hold(lock_);
  intervalsLeft_ = intervals;
  enabled_.store(true, std::memory_order_release);
  return true;
}

// The index in counts_ is the call stack id, so the table grows until the id fits: with 3 entries,
// id 5 adds entries 3, 4 and 5.
void ShortLivedAllocationTracker::RecordAllocation(void* block, uint64 size, int32 callStackId) {
  (void)size;
  if (block == nullptr || callStackId < 0) return;
  while (counts_.Count() <= callStackId) counts_.Add(ShortLivedCount{counts_.Count(), 0});
  counts_[callStackId].callStackId = callStackId;
  // RecordFree leaves its entry in place, so an address handed out again within the interval is
  // found here and passes to the newer stack.
  if (int32* entry = intervalBlocks_.Find(block)) {
    *entry = callStackId;
  } else {
    intervalBlocks_.Add(block, callStackId);
  }
}

void ShortLivedAllocationTracker::RecordFree(void* block, uint64 size, int32 callStackId) {
  (void)size, (void)callStackId;
  const int32* allocatedBy = intervalBlocks_.Find(block);
  // Not allocated in this interval, or not recorded, so the free does not count.
  if (allocatedBy == nullptr) return;
  KEEL_CHECK_MSG(*allocatedBy < counts_.Count(), "a short-lived count out of range");
  counts_[*allocatedBy].freedInInterval += 1;
}

void ShortLivedAllocationTracker::Update() {
  inner_->Update();
  if (!enabled_.load(std::memory_order_acquire)) return;
  EnterReentrancy();
  {
    ScopedLock hold(lock_);
    intervalBlocks_.Reset();
    // With intervals=2, two updates count down to 0 and the third reports.
    if (intervalsLeft_ != 0) {
      intervalsLeft_ -= 1;
    } else {
      // Switched off first, because Report reorders and empties the table that recording indexes
      // by id.
      enabled_.store(false, std::memory_order_release);
      Report();
    }
  }
  LeaveReentrancy();
}

void ShortLivedAllocationTracker::Report() {
  // Sorting breaks the match between index and id, so each entry carries its own id for printing
  // and the table is emptied afterwards.
  IntroSort(counts_.Data(), counts_.Count(),
            [](const ShortLivedCount& a, const ShortLivedCount& b) {
              return a.freedInInterval > b.freedInInterval;
            });
  const int32 reported = counts_.Count() < kReportedStacks ? counts_.Count() : kReportedStacks;
  for (int32 i = 0; i < reported; ++i) {
    KEEL_LOG(AllocationTrackingLog, kLogLevelDisplay,
             u"Blocks freed within the interval of their allocation: %d",
             counts_[i].freedInInterval);
    PrintCallStack(counts_[i].callStackId);
  }
  // Ids start again from 0; the reset excludes captures running on other threads.
  counts_.Reset();
  ResetCallStacks();
}

Allocator* InstallSecondTrackingProxy(Allocator* inner, bool enabled,
                                      const TrackingTableSizes& sizes) {
  if (!enabled) return inner;
  auto* tracker = new ShortLivedAllocationTracker(inner, sizes);
  if (tracker == nullptr) return inner;
  tracker->Initialize();
  return tracker;
}

}  // namespace keel
