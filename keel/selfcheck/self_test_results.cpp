/*
 * Turns what a test reports into stored events and matches messages against announced errors.
 * AddError and AddWarning only build an event; AddEvent counts it, appends a copy and completes
 * that copy with location, time and context. The location is looked up only while the registry's
 * captureCallStacks is set. FromCheckState and ToString convert events and add nothing to a
 * result.
 */
#include "keel/selfcheck/self_test_results.h"

#include <cstring>

#include "keel/base/local_time.h"
#include "keel/base/stack_trace.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/strings/string_format.h"

namespace keel {

SelfTestEvent& SelfTestEvent::FromCheckState(const CheckOutcome& state, SelfTestEvent& out,
                                             const WideString& name, const char16* extra) {
  // A warning takes precedence over an info state, and both over the failure text. The expected
  // value is valueB: with valueA 1 and valueB 2 the text ends in "expected 2, got 1".
  out.kind = kSelfTestInfo;
  out.message.Clear();
  out.context.Clear();
  if (state.isWarning) {
    out.kind = kSelfTestWarning;
    out.message = StringFormat(u"%s: %s", name, extra != nullptr ? extra : u"");
  } else if (state.isInfo) {
    out.message = StringFormat(u"%s: expected %g, got %g", name, state.valueB, state.valueA);
  } else {
    out.kind = kSelfTestError;
    if (!state.failureText.IsEmpty()) {
      out.message = StringFormat(u"%s: %s", name, state.failureText);
    } else {
      out.message = StringFormat(u"%s failed: expected %g, got %g", name, state.valueB, state.valueA);
    }
  }
  std::memcpy(out.reference, state.reference, sizeof(out.reference));
  return out;
}

WideString& SelfTestEvent::ToString(WideString& out) const {
  out = message;
  if (!sourceFile.IsEmpty() && sourceLine > 0) {
    out.AppendFormatted(u" (%s:%d)", sourceFile, sourceLine);
  }
  if (!context.IsEmpty()) out.AppendFormatted(u" [%s]", context);
  return out;
}

// Not inlined, so that the frames counted by stackDepth are the callers' own.
void SelfTestResults::AddError(const WideString& message) {
  SelfTestEvent event;
  event.kind = kSelfTestError;
  event.message = message;
  AddEvent(event, 0);
}

void SelfTestResults::AddWarning(const WideString& message) {
  SelfTestEvent event;
  event.kind = kSelfTestWarning;
  event.message = message;
  AddEvent(event, 0);
}

// Must stay a frame of its own: the capture below skips stackDepth + 1 frames, and the 1 stands
// for this function.
[[gnu::noinline]] void SelfTestResults::AddEvent(const SelfTestEvent& event, int32 stackDepth) {
  if (event.kind == kSelfTestWarning) ++warningCount;
  if (event.kind == kSelfTestError) ++errorCount;
  events.Add(event);
  SelfTestEvent& added = events[events.Count() - 1];
  // Any location in the passed event is dropped; a context it brings along is kept.
  added.sourceFile.Clear();
  added.sourceLine = -1;
  if (SelfTestRegistry::Get().captureCallStacks) {
    uint64 frame = 0;
    // A frame the capture cannot give leaves the location unknown: a report must never stop
    // the test that makes it.
    if (CaptureCallStack(&frame, 1, stackDepth + 1) == 1) {
      FrameSymbolRecord symbol;
      if (LookupSymbol(frame, &symbol) && symbol.sourceFile[0] != 0) {
        added.sourceFile = WideString(symbol.sourceFile);
        added.sourceLine = symbol.line;
      }
    }
  }
  added.timestamp = UtcDateTimeTicks();
  if (added.context.IsEmpty()) added.context = GetCurrentContext();
}

// The reference points into the context stack, so it holds only until the stack changes.
const WideString& SelfTestResults::GetCurrentContext() const {
  static const WideString empty;
  const int32 n = contextStack.Count();
  return n > 0 ? contextStack[n - 1] : empty;
}

void SelfTestResults::Reset() {
  contextStack.Reset();
  events.Clear();
  infoItems.Clear();
  errorCount = 0;
  warningCount = 0;
}

bool ExpectedError::Matches(const WideString& message) const {
  // Without this an empty pattern would become "**" and match every message.
  if (patternText.IsEmpty()) return false;
  // "disk*full" becomes "*disk*full*", so text before and after the pattern does not matter.
  WideString anywhere(u"*");
  anywhere.AppendUnits(patternText.Chars(), patternText.Len());
  anywhere.AppendChar(u'*');
  return message.MatchWildcard(anywhere, true);
}

}  // namespace keel
