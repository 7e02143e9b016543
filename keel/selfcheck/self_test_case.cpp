/*
 * Implements the life of a self-test: registration by name, recording of events, and the
 * bookkeeping of errors the test announces in advance. A reported failure is first offered to the
 * expected errors; a match only raises that entry's count, and otherwise an error event goes into
 * the results. CheckExpectedErrors compares the counts with the announcements, so it belongs after
 * the test body, when no more reports are due. Recording and matching share the registry's results
 * lock, which one thread may take again while holding it.
 */
#include "keel/selfcheck/self_test_case.h"

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/strings/string_format.h"

namespace keel {

SelfTestCase::SelfTestCase(const WideString& testName, uint8 flag)
    : constructionFlag(flag), name(testName) {
  // This runs in the base constructor, before any derived part exists. A virtual call through the
  // new entry would not reach the derived override until construction has finished.
  SelfTestRegistry::Get().RegisterTest(name, this);
}

// Copies the state, including results and match counts, but does not register the copy.
SelfTestCase::SelfTestCase(const SelfTestCase& other)
    : constructionFlag(other.constructionFlag),
      optionFlagA(other.optionFlagA),
      optionFlagB(other.optionFlagB),
      name(other.name),
      parameterText(other.parameterText),
      results(other.results),
      expectedErrors(other.expectedErrors) {}

// A copy, or a test refused because its name was taken, must not remove the live test's entry.
SelfTestCase::~SelfTestCase() { SelfTestRegistry::Get().UnregisterTest(name, this); }

// The report bodies take the results lock: log lines of other threads reach a running test
// through the capture devices, and its records must not be changed by two threads at once.
// The shared step is inlined so that it adds no frame to the ones stackDepth counts.
[[gnu::always_inline]] inline void SelfTestCase::AddKindEvent(uint8 kind, const WideString& message,
                                                             int32 stackDepth) {
  SelfTestEvent event;
  event.kind = kind;
  event.message = message;
  results.AddEvent(event, stackDepth);
}

void SelfTestCase::ReportFailure(const WideString& message, int32 stackDepth) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  // Takes the lock a second time on this thread, so the lock has to stay re-entrant. Matching
  // comes first because an announced error must be counted without becoming an event.
  if (MatchesExpectedError(message)) return;
  // The added 1 stands for this function's own frame, on top of those the caller counted.
  AddKindEvent(kSelfTestError, message, stackDepth + 1);
}

void SelfTestCase::ReportWarning(const WideString& message, int32 stackDepth) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  AddKindEvent(kSelfTestWarning, message, stackDepth + 1);
}

void SelfTestCase::ReportInfo(const WideString& message, int32 stackDepth) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  AddKindEvent(kSelfTestInfo, message, stackDepth + 1);
}

void SelfTestCase::AddInfoItem(const WideString& text) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  results.infoItems.Add(text);
}

void SelfTestCase::AddEvent(const SelfTestEvent& event, int32 stackDepth) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  results.AddEvent(event, stackDepth + 1);
}

// The first matching entry takes the message and the search ends. When two patterns fit the same
// message, only the one announced earlier is counted, and the other may later be reported as
// unseen.
bool SelfTestCase::MatchesExpectedError(const WideString& message) {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  for (ExpectedError& expected : expectedErrors) {
    if (expected.Matches(message)) {
      ++expected.matchCount;
      return true;
    }
  }
  return false;
}

void SelfTestCase::AddExpectedError(const WideString& pattern, int32 matchMode,
                                    int32 expectedCount) {
  // Zero is allowed and means at least once; a positive count must be met exactly.
  if (expectedCount < 0) {
    KEEL_LOG(SelfTestLog, kLogLevelError, u"An expected error \"%s\" with the count %d is not added", pattern.Chars(),
             expectedCount);
    return;
  }
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  for (const ExpectedError& present : expectedErrors) {
    // Only the pattern is compared, so announcing it again with another mode or count changes
    // nothing and the first announcement stands.
    if (WideString::Equals(present.patternText, pattern, true)) {
      KEEL_LOG(SelfTestLog, kLogLevelWarning, u"The expected error \"%s\" is announced already", pattern.Chars());
      return;
    }
  }
  // Appends a new entry in place. The reference is good only until the array next grows, so the
  // fields are filled at once, under the lock.
  ExpectedError& added = *new (expectedErrors) ExpectedError();
  added.patternText = pattern;
  added.matchMode = matchMode;
  added.expectedCount = expectedCount;
}

namespace {

// Supplies only the wording of the count message; it has no part in the matching itself.
const char16* MatchModeWord(int32 mode) {
  if (mode == 0) return u"containing";
  if (mode == 1) return u"matching";
  return u"like";
}

}  // namespace

bool SelfTestCase::CheckExpectedErrors() {
  ScopedLock hold(SelfTestRegistry::ResultsLock());
  bool result = true;
  for (const ExpectedError& expected : expectedErrors) {
    SelfTestEvent event;
    // AddExpectedError refuses negative counts, but the array is public, so such an entry can
    // still be present; it is skipped.
    if (expected.expectedCount < 0) continue;
    if (expected.expectedCount == 0) {
      if (expected.HasPositiveCount()) {
        event.kind = kSelfTestInfo;
        event.message = StringFormat(u"Expected error \"%s\" was seen %d times", expected.patternText,
                                     expected.matchCount);
      } else {
        result = false;
        event.kind = kSelfTestError;
        event.message = StringFormat(u"Expected error \"%s\" was seen %d times, wanted at least once",
                                     expected.patternText, 0);
      }
    } else if (expected.matchCount != expected.expectedCount) {
      result = false;
      event.kind = kSelfTestError;
      event.message = StringFormat(u"Expected error \"%s\": wanted %d reports %s it, saw %d",
                                   expected.patternText, expected.expectedCount,
                                   MatchModeWord(expected.matchMode), expected.matchCount);
    } else {
      continue;
    }
    // Goes straight to the results, not through ReportFailure: the message quotes the pattern, so
    // it could match that very expected error and be swallowed.
    results.AddEvent(event, 0);
  }
  return result;
}

void SelfTestCase::GetExpectedErrors(GrowableArray<ExpectedError>& out) const {
  // The array is public, so a caller may pass it in as its own destination; there is nothing to do
  // then.
  if (&out == &expectedErrors) return;
  out = expectedErrors;
}

void SelfTestCase::PopContext() {
  const int32 n = results.contextStack.Count();
  // Popping an empty stack does nothing, so a surplus pop cannot produce the index -1.
  if (n > 0) results.contextStack.RemoveAt(n - 1, 1, false);
}

}  // namespace keel
