// The outcome of one self-test run: its events (errors, warnings and notes, each with the
// context and source location it was reported in), counters, info items and context stack;
// and the errors a test announces that it will provoke.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

enum SelfTestEventKind : uint8 {
  kSelfTestInfo = 0,
  kSelfTestWarning = 1,
  kSelfTestError = 2,
};

// The state a check hands over when it becomes an event (FromCheckState).
struct CheckOutcome {
  uint8 reference[16] = {};
  WideString failureText;
  double valueA = 0;
  double valueB = 0;
  bool isWarning = false;
  bool isInfo = false;
};

struct SelfTestEvent {
  uint8 kind = kSelfTestInfo;
  WideString message;
  // An event added with an empty context takes the test's current context.
  WideString context;
  // Copied from the record the event was made from; all zero for reported messages.
  uint8 reference[16] = {};
  // Where the reporting code is; empty and -1 when not captured.
  WideString sourceFile;
  int32 sourceLine = -1;
  // Date-time ticks (100 ns, UTC) of the moment the event was added.
  int64 timestamp = 0;

  // Fills kind, message, an empty context and the reference from a check's state; the members
  // after them are left as they are.
  static SelfTestEvent& FromCheckState(const CheckOutcome& state, SelfTestEvent& out,
                                       const WideString& name, const char16* extra);
  // The event as one line: the message, then " (file:line)" when the location is known, then
  // " [context]" when there is one.
  WideString& ToString(WideString& out) const;
};

class SelfTestResults {
 public:
  SelfTestResults() = default;
  SelfTestResults(const SelfTestResults& other) = default;
  SelfTestResults& operator=(const SelfTestResults& other) = default;

  // Counts the event, stamps it (with the reporting code's file and line when call stacks are
  // captured; stackDepth frames above the caller) and appends it; an event with an empty
  // context takes the current one.
  void AddEvent(const SelfTestEvent& event, int32 stackDepth);
  // An error or warning event with this message, without a source location.
  void AddError(const WideString& message);
  void AddWarning(const WideString& message);
  // The last pushed context, or the empty text.
  const WideString& GetCurrentContext() const;
  // Empties events, info items and contexts (the context storage is kept) and zeroes both
  // counters; succeeded and duration keep their values.
  void Reset();
  // Removes the events the predicate accepts, keeping the order of the others and lowering
  // the counters; returns how many went.
  template <typename Predicate>
  int32 RemoveEventsIf(Predicate&& predicate);
  int32 RemoveEventsOfKind(uint8 kind) {
    return RemoveEventsIf([kind](const SelfTestEvent& event) { return event.kind == kind; });
  }
  // Whether an error was counted.
  bool HasPositiveCount() const { return errorCount > 0; }

  bool succeeded = false;
  GrowableArray<WideString> infoItems;
  double duration = 0;
  GrowableArray<SelfTestEvent> events;
  int32 errorCount = 0;
  int32 warningCount = 0;
  GrowableArray<WideString> contextStack;
};

// An error a test announces before provoking it. A reported failure that matches the pattern
// is counted here instead of failing the test; the counts are checked when the test finishes.
struct ExpectedError {
  // Matched as a wildcard pattern ("*" any run, "?" one unit or none) anywhere in the
  // message, without case.
  WideString patternText;
  // Named in the report only: 0 "containing", 1 "matching", other values "like".
  int32 matchMode = 0;
  // 0: at least once; above 0: exactly that many times (a negative count is refused).
  int32 expectedCount = 0;
  int32 matchCount = 0;

  bool Matches(const WideString& message) const;
  // Whether the error was seen at all.
  bool HasPositiveCount() const { return matchCount > 0; }
};

template <typename Predicate>
int32 SelfTestResults::RemoveEventsIf(Predicate&& predicate) {
  int32 removed = 0;
  for (int32 i = 0; i < events.Count();) {
    if (predicate(static_cast<const SelfTestEvent&>(events[i]))) {
      if (events[i].kind == kSelfTestWarning) --warningCount;
      if (events[i].kind == kSelfTestError) --errorCount;
      events.RemoveAt(i, 1, false);
      ++removed;
    } else {
      ++i;
    }
  }
  if (removed > 0) events.ShrinkToFit();
  return removed;
}

}  // namespace keel
