/*
 * Checks the result record both through a scripted test, which supplies contexts and assertions,
 * and on events built by hand. The cases cover how an added event is completed and counted, how
 * events are removed, copied and reset, how one is written as text, and how a check's state
 * becomes an event. Those that go through a test also depend on the registry, because its
 * captureCallStacks decides whether a location is recorded.
 */
#include "keel/selfcheck/self_test_results.h"

#include <gtest/gtest.h>

#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

SelfTestEvent MakeEvent(uint8 kind, const char16* message, const char16* context = u"") {
  SelfTestEvent event;
  event.kind = kind;
  event.message = WideString(message);
  event.context = WideString(context);
  return event;
}

TEST(SelfTestResultsTest, EventsTakeTheCurrentContextAndCountTheirKinds) {
  SelfTestRegistryFixtureGuard guard;
  // With captures off the location must stay unknown, which the checks for -1 and an empty file
  // rely on.
  SelfTestRegistry::Get().captureCallStacks = false;
  ScriptedSelfTest test(u"ResultsContexts");
  test.PopContext();  // nothing to pop
  EXPECT_TRUE(test.results.GetCurrentContext().IsEmpty());
  test.PushContext(WideString(u"outer"));
  test.PushContext(WideString(u"inner"));
  // "e1" takes the innermost context "inner", "w1" keeps the one it brings, and after the pop "i1"
  // and "e2" fall back to "outer".
  test.AddEvent(MakeEvent(kSelfTestError, u"e1"), 0);
  test.AddEvent(MakeEvent(kSelfTestWarning, u"w1", u"own"), 0);
  test.PopContext();
  test.AddEvent(MakeEvent(kSelfTestInfo, u"i1"), 0);
  test.AddEvent(MakeEvent(kSelfTestError, u"e2"), 0);
  SelfTestResults& r = test.results;
  ASSERT_EQ(r.events.Count(), 4);
  EXPECT_TRUE(WideString::Equals(r.events[0].context, WideString(u"inner"), false));
  EXPECT_TRUE(WideString::Equals(r.events[1].context, WideString(u"own"), false));
  EXPECT_TRUE(WideString::Equals(r.events[2].context, WideString(u"outer"), false));
  EXPECT_EQ(r.errorCount, 2);
  EXPECT_EQ(r.warningCount, 1);
  EXPECT_EQ(r.events[0].sourceLine, -1);
  EXPECT_TRUE(r.events[0].sourceFile.IsEmpty());
  EXPECT_GT(r.events[0].timestamp, 0);

  // Both errors go, one from the front and one from the end, and "w1" moves up to the first place.
  EXPECT_EQ(r.RemoveEventsOfKind(kSelfTestError), 2);
  EXPECT_EQ(r.errorCount, 0);
  ASSERT_EQ(r.events.Count(), 2);
  EXPECT_TRUE(WideString::Equals(r.events[0].message, WideString(u"w1"), false));

  r.succeeded = true;
  r.duration = 2.5;
  r.infoItems.Add(WideString(u"item"));
  r.Reset();
  EXPECT_TRUE(r.succeeded);
  EXPECT_EQ(r.duration, 2.5);
  // None of the counts can be negative, so a sum of 0 means each is 0. The context "outer" was
  // never popped and is emptied by the reset as well.
  EXPECT_EQ(r.events.Count() + r.infoItems.Count() + r.contextStack.Count() + r.warningCount, 0);

  // Copies are deep, and assigning a record to itself keeps its events.
  test.AddEvent(MakeEvent(kSelfTestWarning, u"kept"), 0);
  SelfTestResults copy = r;
  r = *&r;
  EXPECT_EQ(r.events.Count(), 1);
  // Emptying the original must leave the copy's event in place.
  r.Reset();
  ASSERT_EQ(copy.events.Count(), 1);
  EXPECT_TRUE(WideString::Equals(copy.events[0].message, WideString(u"kept"), false));
}

TEST(SelfTestResultsTest, EventTextShowsKnownLocationAndContext) {
  struct Case {
    const char16* file;
    int32 line;
    const char16* context;
    const char16* text;
  };
  const Case cases[] = {
      {u"a.cpp", 12, u"", u"msg (a.cpp:12)"},
      {u"a.cpp", 12, u"ctx", u"msg (a.cpp:12) [ctx]"},
      {u"a.cpp", 0, u"ctx", u"msg [ctx]"},
      {u"", 5, u"", u"msg"},
  };
  for (const Case& c : cases) {
    SelfTestEvent event = MakeEvent(kSelfTestError, u"msg", c.context);
    event.sourceFile = WideString(c.file);
    event.sourceLine = c.line;
    WideString text;
    EXPECT_TRUE(WideString::Equals(event.ToString(text), WideString(c.text), false)) << c.line;
  }
}

TEST(SelfTestResultsTest, CheckStateMakesTheLeadingMembersOnly) {
  CheckOutcome state;
  state.reference[3] = 7;
  state.valueA = 1;
  state.valueB = 2;
  // The same event is filled three times, so each call has to replace the kind and message of the
  // one before.
  SelfTestEvent event;
  event.sourceLine = 42;
  SelfTestEvent::FromCheckState(state, event, WideString(u"check"), nullptr);
  EXPECT_EQ(event.kind, kSelfTestError);
  EXPECT_TRUE(event.message.Contains(u"expected 2, got 1", CaseMode::Sensitive));
  EXPECT_EQ(event.reference[3], 7);
  // The line set beforehand survives, because only the leading members are written.
  EXPECT_EQ(event.sourceLine, 42);
  state.isWarning = true;
  SelfTestEvent::FromCheckState(state, event, WideString(u"check"), u"extra");
  EXPECT_EQ(event.kind, kSelfTestWarning);
  EXPECT_TRUE(event.message.Contains(u"extra", CaseMode::Sensitive));
  state.isWarning = false;
  // A failure text takes the place of the expected and actual values.
  state.failureText = WideString(u"broke");
  SelfTestEvent::FromCheckState(state, event, WideString(u"check"), nullptr);
  EXPECT_TRUE(event.message.Contains(u"broke", CaseMode::Sensitive));
}

// An assertion reports the code that called it when call stacks are captured.
TEST(SelfTestResultsTest, AssertionEventsNameTheCallingFile) {
  SelfTestRegistryFixtureGuard guard;
  ScriptedSelfTest test(u"ResultsLocation");
  // Called directly from here, so the recorded frame should be this function and not the
  // assertion's own code.
  test.ExpectTrue(u"located", false);
  ASSERT_EQ(test.results.events.Count(), 1);
  const SelfTestEvent& event = test.results.events[0];
  if (!event.sourceFile.IsEmpty()) {  // file names need debug information
    EXPECT_TRUE(event.sourceFile.Contains(u"self_test_results_test", CaseMode::Sensitive))
        << "reported from another file";
    EXPECT_GT(event.sourceLine, 0);
  }
}

}  // namespace
}  // namespace keel
