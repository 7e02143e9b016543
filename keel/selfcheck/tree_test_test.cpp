/*
 * These tests check in which order test trees run their setup, body and teardown steps, and under
 * which names their tests are found. Each step appends one letter to a trace, so an expected
 * string such as "ab2xyz" spells out a whole run. TraceTreeTest defines its tree once and runs the
 * plans made from it, while TraceInlineTest walks its definitions anew in every RunTest call. Runs
 * go through the process registry by a command text: the test's name, then optionally the name of
 * one test in the tree.
 */
#include "keel/selfcheck/tree_test.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/selfcheck/inline_tree_test.h"
#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

// Records what ran, in order, as one letter per step.
class TraceTreeTest final : public TreeTest {
 public:
  TraceTreeTest(const char16* name, BoundFunction<void(TraceTreeTest&)> define)
      : TreeTest(WideString(name), 0), define_(std::move(define)) {}

  int32 GetFlags() const override { return kSelfTestFilterExtended | 0xf; }
  WideString GetSourceFile(const WideString&) const override { return WideString(u"tree.cpp"); }
  int32 GetSourceLine(const WideString&) const override { return 1; }
  void Define() override {
    ++defines;
    define_.Invoke(*this);
  }
  // A step that appends the letter to the trace.
  BoundFunction<void()> Mark(char16 letter) {
    // The step captures this, so the test object has to outlive every plan that holds the step,
    // and must not be moved.
    return [this, letter]() { trace.AppendChar(letter); };
  }
  // Null when no plan has the name, so callers assert on the result before reading it. The plan
  // stays held by the test's own map.
  const TreeTestPlan* Plan(const char16* testName) const {
    const TreeTestPlanRef* plan = Plans().Find(WideString(testName));
    return plan != nullptr ? plan->Get() : nullptr;
  }

  WideString trace;
  int32 defines = 0;

 private:
  BoundFunction<void(TraceTreeTest&)> define_;
};

class TreeTestTest : public ::testing::Test {
 protected:
  void SetUp() override { registry.requestedFlags = 0x3f000000; }

  // Runs one command text to its end; the trace of what ran.
  WideString Run(TraceTreeTest& test, const char16* command) {
    // Both the trace and the results start afresh, so what a caller reads afterwards comes from
    // this one command and not from an earlier run in the same test.
    test.trace.Clear();
    last = SelfTestResults();
    registry.RunTestUntilFinished(WideString(command), &last);
    return test.trace;
  }

  // Declared first, so it is constructed before the other members and destroyed after them. A test
  // object local to a test body is gone before the guard is, too.
  SelfTestRegistryFixtureGuard guard;
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  SelfTestResults last;
};

// Setups run from the root scope inwards. Teardowns run from the inner scope outwards, and within
// one scope in the reverse of the order they were added.
TEST_F(TreeTestTest, PlansRunOuterSetupsFirstAndInnerTeardownsFirst) {
  TraceTreeTest test(u"TreeOrder", [](TraceTreeTest& t) {
    t.AddSetup(t.Mark(u'a'));
    t.AddTeardown(t.Mark(u'z'));
    t.AddTeardown(t.Mark(u'y'));
    t.OpenScope(WideString(u"Outer"), [&t]() {
      t.AddSetup(t.Mark(u'b'));
      t.AddTeardown(t.Mark(u'x'));
      t.OpenScope(WideString(u"Inner"), [&t]() {
        t.AddSetup(t.Mark(u'c'));
        t.AddTest(WideString(u"deep"), t.Mark(u'1'));
      });
      t.AddTest(WideString(u"shallow"), t.Mark(u'2'));
    });
    // No test sits in this scope, so no plan ever picks up its setup. A '!' in a trace would mean
    // that hooks run without a test.
    t.OpenScope(WideString(u"Empty"), [&t]() { t.AddSetup(t.Mark(u'!')); });
    t.AddTest(WideString(u"top"), t.Mark(u'3'));
  });
  GrowableArray<WideString> displays;
  GrowableArray<WideString> names;
  // Asked twice on purpose: the tree has three tests and the second call appends to the same
  // arrays, which gives 6 names, yet Define must have run only once.
  test.GetTests(displays, names);
  test.GetTests(displays, names);
  EXPECT_EQ(test.defines, 1);
  ASSERT_EQ(names.Count(), 6);

  // For "deep" the setups are a (root), b (Outer) and c (Inner), then comes body 1, then x
  // (Outer), then the root's y and z, last added first. The three traces here have 7, 6 and 4
  // letters, which is the sum expected from running everything.
  EXPECT_TRUE(WideString::Equals(Run(test, u"TreeOrder Outer Inner deep"), WideString(u"abc1xyz"), false));
  EXPECT_TRUE(WideString::Equals(Run(test, u"TreeOrder Outer shallow"), WideString(u"ab2xyz"), false));
  // The plan was added as "top", so names are matched without regard to case. It lies outside
  // Outer, which is why b and x are absent.
  EXPECT_TRUE(WideString::Equals(Run(test, u"TreeOrder TOP"), WideString(u"a3yz"), false));
  EXPECT_TRUE(last.succeeded);
  // A name no plan has queues nothing and passes.
  EXPECT_TRUE(Run(test, u"TreeOrder missing").IsEmpty());
  EXPECT_TRUE(last.succeeded);
  // Empty parameters run every plan; the empty scope's setup runs for none.
  EXPECT_EQ(Run(test, u"TreeOrder").Len(), 7 + 6 + 4);
  EXPECT_FALSE(Run(test, u"TreeOrder").Contains(u"!", CaseMode::Sensitive));
}

TEST_F(TreeTestTest, NamesComeFromJoinedDescriptionsOrTheTag) {
  TraceTreeTest test(u"TreeNames", [](TraceTreeTest& t) {
    t.OpenScope(WideString(u"Math"), [&t]() {
      // A tag in brackets replaces the whole name, scope included: the plan is found as "sum", not
      // under "Math". The display path still shows the full description.
      t.AddTest(WideString(u"adds two numbers [Sum]"), t.Mark(u's'));
      // An empty tag counts as no tag, so the name falls back to the joined descriptions with the
      // brackets kept as plain text.
      t.AddTest(WideString(u"empty tag []"), t.Mark(u'e'));
      // The leading space changes how the parts join: the display path gets a space instead of the
      // dot, hence two spaces in "Math  spaced", while the name has just one.
      t.AddTest(WideString(u" spaced"), t.Mark(u'p'));
    });
  });
  test.Build();
  const TreeTestPlan* sum = test.Plan(u"sum");
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(WideString::Equals(sum->displayPath, WideString(u"Math.adds two numbers [Sum]"), false));
  // No hooks surround this test, so its plan consists of the body alone.
  EXPECT_EQ(sum->steps.Count(), 1);
  // The source file may be empty, so its content is checked only when there is one.
  if (!sum->sourceFile.IsEmpty()) {
    EXPECT_TRUE(sum->sourceFile.Contains(u"tree_test_test", CaseMode::Sensitive));
  }
  EXPECT_NE(test.Plan(u"Math empty tag []"), nullptr);
  const TreeTestPlan* spaced = test.Plan(u"Math spaced");
  ASSERT_NE(spaced, nullptr);
  EXPECT_TRUE(WideString::Equals(spaced->displayPath, WideString(u"Math  spaced"), false));
  // Built: nothing more can be added.
  ScopedCheckThrows throws;
  EXPECT_THROW(test.AddTest(WideString(u"late"), test.Mark(u'l')), CheckFailedError);
}

TEST_F(TreeTestTest, EqualNamesInDifferentBranchesAreAnError) {
  TraceTreeTest test(u"TreeClash", [](TraceTreeTest& t) {
    // The tags differ only in case, and a tag leaves the scope out of the name. A and B therefore
    // can't keep these two tests apart, and Build fails instead of dropping one of them.
    t.OpenScope(WideString(u"A"), [&t]() { t.AddTest(WideString(u"x [Same]"), t.Mark(u'1')); });
    t.OpenScope(WideString(u"B"), [&t]() { t.AddTest(WideString(u"y [same]"), t.Mark(u'2')); });
  });
  ScopedCheckThrows throws;
  EXPECT_THROW(test.Build(), CheckFailedError);
}

TEST_F(TreeTestTest, AfterAnErrorLaterStepsAreSkippedButTeardownsRun) {
  TraceTreeTest test(u"TreeSkips", [](TraceTreeTest& t) {
    t.AddTeardown(t.Mark(u'z'));
    t.AddTest(WideString(u"fails"), [&t]() {
      t.trace.AppendChar(u'f');
      t.ExpectTrue(u"deliberate", false);
    });
    // This body never calls its DoneCallback, so with a timeout of 0 it can end only by timing
    // out. In the full run it is skipped after the earlier failure, so neither w nor a second
    // error appears.
    t.AddTest(WideString(u"waits"), StepTimeout{0}, [&t](DoneCallback) { t.trace.AppendChar(u'w'); });
    // The flag applies to steps added from here on. The two tests above keep the default and are
    // skipped once an error has occurred.
    t.skipAfterError = false;
    // The body adds no letter, so only its teardown shows in the trace. The full run "fzzz" is
    // thus f and z from "fails", z from "waits" and z from "async".
    t.AddTest(WideString(u"async"), kStepOnNewThread, [](DoneCallback done) { done.ExecuteIfBound(); });
  });
  // Plans run in slot order: fails, waits, async; after the failure only the unskipping ones run.
  EXPECT_TRUE(WideString::Equals(Run(test, u"TreeSkips"), WideString(u"fzzz"), false));
  EXPECT_FALSE(last.succeeded);
  // Exactly one error: the skipped test reports nothing and the asynchronous one succeeds.
  EXPECT_EQ(last.errorCount, 1);
  // Alone, the waiting test times out at once and fails by that.
  EXPECT_TRUE(WideString::Equals(Run(test, u"TreeSkips waits"), WideString(u"wz"), false));
  EXPECT_FALSE(last.succeeded);
  ASSERT_EQ(last.events.Count(), 1);
  EXPECT_TRUE(last.events[0].message.Contains(kStepTimeoutMessage, CaseMode::Sensitive));
  // Run alone, this shows that a step on another thread finishes as soon as it calls its callback.
  Run(test, u"TreeSkips async");
  EXPECT_TRUE(last.succeeded);
}

class TraceInlineTest final : public InlineTreeTest {
 public:
  TraceInlineTest() : InlineTreeTest(WideString(u"InlineTrace"), 0) {}
  int32 GetFlags() const override { return kSelfTestFilterExtended | 0xf; }
  WideString GetSourceFile(const WideString&) const override { return WideString(u"inline.cpp"); }
  int32 GetSourceLine(const WideString&) const override { return 1; }
  bool RunTest(const WideString& parameters) override {
    // The base gets the parameters before anything is defined. The calls below pass none on, so
    // which bodies run depends on this call coming first.
    InlineTreeTest::RunTest(parameters);
    OpenScope(WideString(u"Outer"), [this]() {
      AddSetupHook(Mark(u'a'));
      AddSetupHook(Mark(u'b'));
      AddTeardownHook(Mark(u'z'));
      OpenScope(WideString(u"Inner"), [this]() {
        AddSetupHook(Mark(u'c'));
        AddTest(WideString(u"one"), Mark(u'1'));
      });
      AddTest(WideString(u" two"), Mark(u'2'));
    });
    AddTest(WideString(u"three"), Mark(u'3'));
    return true;
  }
  BoundFunction<void()> Mark(char16 letter) {
    return [this, letter]() { trace.AppendChar(letter); };
  }
  WideString trace;
};

TEST(InlineTreeTestTest, ListsNamesAndRunsSelectedBodiesBetweenTheirHooks) {
  SelfTestRegistryFixtureGuard guard;
  TraceInlineTest test;
  GrowableArray<WideString> displays;
  GrowableArray<WideString> names;
  test.GetTests(displays, names);
  EXPECT_TRUE(test.trace.IsEmpty());  // listing runs no body
  ASSERT_EQ(names.Count(), 3);
  EXPECT_TRUE(WideString::Equals(displays[0], WideString(u"Outer.Inner.one"), false));
  EXPECT_TRUE(WideString::Equals(names[0], WideString(u"Outer Inner one"), false));
  EXPECT_TRUE(WideString::Equals(displays[1], WideString(u"Outer  two"), false));
  EXPECT_TRUE(WideString::Equals(names[1], WideString(u"Outer two"), false));

  // The expected trace splits into "abc1z", "ab2z" and "a3", one part for each test. Only "one"
  // gets c, and "three" gets no z because the teardown hook went with the outer scope.
  EXPECT_TRUE(SelfTestRegistry::Get().RunTestUntilFinished(WideString(u"InlineTrace"), nullptr));
  // The inner scope's hook goes with it; the outer scope keeps its first setup hook afterwards,
  // for this pass only: the listing pass left it behind too, and it must not run twice.
  EXPECT_TRUE(WideString::Equals(test.trace, WideString(u"abc1zab2za3"), false));
  test.trace.Clear();
  // Selecting one test, in different case, still runs the hooks around it, but neither of the
  // other two bodies.
  EXPECT_TRUE(SelfTestRegistry::Get().RunTestUntilFinished(WideString(u"InlineTrace outer TWO"), nullptr));
  EXPECT_TRUE(WideString::Equals(test.trace, WideString(u"ab2z"), false));

  ScopedCheckThrows throws;
  test.GetTests(displays, names);  // leaves definitions closed
  // Definitions are accepted only during a RunTest pass, so adding a test after the listing has
  // ended fails its check.
  EXPECT_THROW(test.AddTest(WideString(u"late"), test.Mark(u'l')), CheckFailedError);
}

}  // namespace
}  // namespace keel
