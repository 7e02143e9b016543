/*
 * Builds a tree of scopes from a test's definition body and flattens it into one list of steps per
 * test. While Define runs, the scope stack and the description stack grow and shrink together, so
 * each added test or step lands in the innermost open scope under its full path. Flatten then
 * copies the steps into plans keyed by test name and drops the tree. Listing and running both call
 * Build first, and running only queues steps on the registry; it executes none of them itself.
 * Once flattened, the definition can no longer be extended.
 */
#include "keel/selfcheck/tree_test.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/stack_trace.h"
#include "keel/selfcheck/description_path.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/strings/compare_no_case.h"

namespace keel {

// The root goes on the stack at once, so Define can add tests and steps without opening a scope.
// Define itself cannot be called here, because a virtual call in a base constructor does not reach
// the derived class; Build makes the call later.
TreeTest::TreeTest(const WideString& testName, uint8 flag) : SelfTestCase(testName, flag) {
  root_ = TreeTestScopeRef::Own(new TreeTestScope());
  scopeStack_.Add(root_);
}

// Scopes and plans are held by counted references, so the copy shares those objects instead of
// cloning them. built_ is copied too: a copy of a built test uses the existing plans and does not
// run Define again.
TreeTest::TreeTest(const TreeTest& other)
    : SelfTestCase(other),
      defaultTimeout(other.defaultTimeout),
      skipAfterError(other.skipAfterError),
      descriptionStack_(other.descriptionStack_),
      plans_(other.plans_),
      root_(other.root_),
      scopeStack_(other.scopeStack_),
      built_(other.built_) {}

// built_ is set at the very end of Flatten, so Define must not call Build, GetTests or RunTest:
// the flag would still be false and Define would be entered again.
void TreeTest::Build() {
  if (built_) return;
  Define();
  Flatten();
}

void TreeTest::GetTests(GrowableArray<WideString>& displayNames,
                        GrowableArray<WideString>& parameterTexts) {
  Build();
  for (const auto& entry : plans_) {
    // The two arrays are filled in step, one entry each per plan. The second gets the key of
    // plans_, which is the text RunTest looks up when it is handed back as parameters.
    displayNames.Add(entry.value->displayPath);
    parameterTexts.Add(entry.value->testName);
  }
}

bool TreeTest::RunTest(const WideString& parameters) {
  Build();
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  // A scope's steps are in the plan of each test below it, so a setup shared by two tests is
  // queued twice here, the same step object both times. Steps must therefore bear being run more
  // than once.
  if (parameters.IsEmpty()) {
    for (const auto& entry : plans_) {
      for (const DeferredStepRef& step : entry.value->steps) registry.QueueStep(step);
    }
    return true;
  }
  if (const TreeTestPlanRef* plan = plans_.Find(parameters)) {
    for (const DeferredStepRef& step : (*plan)->steps) registry.QueueStep(step);
  }
  return true;
}

TreeTestScope& TreeTest::CurrentScope() {
  // The root stays at the bottom until Flatten clears the stack, so an empty stack means that the
  // definition phase is over.
  const int32 n = scopeStack_.Count();
  KEEL_CHECK_MSG(n > 0, "a tree test is defined after it was built");
  TreeTestScope* scope = scopeStack_[n - 1].Get();
  KEEL_CHECK_MSG(scope != nullptr, "a tree test scope is null");
  return *scope;
}

void TreeTest::OpenScope(const WideString& description, BoundFunction<void()> body) {
  // This refers to the scope object itself, not to an element of scopeStack_, so it stays valid
  // when the stack grows below.
  TreeTestScope& parent = CurrentScope();
  TreeTestScopeRef scope = TreeTestScopeRef::Own(new TreeTestScope());
  scope->description = description;
  parent.children.Add(scope);
  scopeStack_.Add(scope);
  PushDescription(descriptionStack_, description);
  // The scope is already attached to its parent and on top of both stacks, so what body adds goes
  // into it, and nested OpenScope calls hang their scopes beneath it.
  body.Invoke();
  PopDescription(descriptionStack_);
  scopeStack_.RemoveAt(scopeStack_.Count() - 1, 1, true);
  // Checked after the pop, so CurrentScope is the parent again. A scope with setup or teardown
  // steps alone is dropped as well. Inner scopes are pruned before outer ones, so a chain of empty
  // scopes disappears entirely. Flatten relies on this: a childless scope below the root has at
  // least one test.
  if (scope->tests.Count() == 0 && scope->children.Count() == 0) {
    CurrentScope().children.Remove(scope);
  }
}

WideString TreeTest::DisplayPath() const { return JoinDisplayPath(descriptionStack_); }

WideString TreeTest::TestNameFor() const { return TestNameForDescriptions(descriptionStack_); }

// With skipAfterError set, a test or setup step is made with true and a teardown with false, so
// that clean-up still happens after a failure. The member is read now; changing it later does not
// affect steps already made. The three factories below follow the same rule.
DeferredStepRef TreeTest::MakeCallStep(StepRole role, BoundFunction<void()> work) {
  return DeferredStepRef::Own(
      new DeferredCallStep(this, std::move(work), role != StepRole::kTeardown && skipAfterError));
}

DeferredStepRef TreeTest::MakeAsyncStep(StepRole role, StepExecutionMode mode, int64 timeout,
                                        BoundFunction<void()> work) {
  return DeferredStepRef::Own(new AsyncWaitStep(this, mode, std::move(work), timeout,
                                                role != StepRole::kTeardown && skipAfterError));
}

DeferredStepRef TreeTest::MakeAsyncDoneStep(StepRole role, StepExecutionMode mode, int64 timeout,
                                            BoundFunction<void(DoneCallback)> work) {
  return DeferredStepRef::Own(new AsyncDoneWaitStep(this, mode, std::move(work), timeout,
                                                    role != StepRole::kTeardown && skipAfterError));
}

DeferredStepRef TreeTest::MakeDoneStep(StepRole role, int64 timeout,
                                       BoundFunction<void(DoneCallback)> work) {
  return DeferredStepRef::Own(new DoneCallbackWaitStep(this, std::move(work), timeout,
                                                       role != StepRole::kTeardown && skipAfterError));
}

void TreeTest::AddEntry(const WideString& description, DeferredStepRef step,
                        const void* callerAddress) {
  TreeTestScope& scope = CurrentScope();
  FrameSymbolRecord symbol;
  LookupSymbol(reinterpret_cast<uint64>(callerAddress), &symbol);
  // The test's own description is pushed only while its names are worked out, then popped so that
  // the next test starts from the scope's path. The names are stored in the entry because Flatten
  // runs when the description stack has been unwound.
  PushDescription(descriptionStack_, description);
  auto entry = CountedRef<TreeTestEntry, RefMode::kSingleThreaded>::Own(new TreeTestEntry());
  entry->sourceFile = WideString(symbol.sourceFile);
  entry->sourceLine = symbol.line;
  entry->testName = TestNameFor();
  entry->displayPath = DisplayPath();
  entry->step = std::move(step);
  scope.tests.Add(entry);
  PopDescription(descriptionStack_);
}

void TreeTest::AddScopeStep(StepRole role, DeferredStepRef step) {
  // Steps are kept in the order they were added; Flatten reverses the teardowns.
  TreeTestScope& scope = CurrentScope();
  (role == StepRole::kSetup ? scope.setupSteps : scope.teardownSteps).Add(step);
}

// The public AddTest forms are kept out of line so that their return address names the
// definition code that called them.
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, BoundFunction<void()> work) {
  // The return address has to be taken in this function: inside AddEntry it would point back here
  // and not at the definition code.
  AddEntry(description, MakeCallStep(StepRole::kTest, std::move(work)), __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, StepExecutionMode mode,
                                         BoundFunction<void()> work) {
  // defaultTimeout is read at this call, so a definition may change it between tests and each one
  // keeps the value it was added with.
  AddEntry(description, MakeAsyncStep(StepRole::kTest, mode, defaultTimeout, std::move(work)),
           __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, StepExecutionMode mode,
                                         StepTimeout timeout, BoundFunction<void()> work) {
  AddEntry(description, MakeAsyncStep(StepRole::kTest, mode, timeout.ticks, std::move(work)),
           __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, StepExecutionMode mode,
                                         BoundFunction<void(DoneCallback)> work) {
  AddEntry(description, MakeAsyncDoneStep(StepRole::kTest, mode, defaultTimeout, std::move(work)),
           __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, StepExecutionMode mode,
                                         StepTimeout timeout, BoundFunction<void(DoneCallback)> work) {
  AddEntry(description, MakeAsyncDoneStep(StepRole::kTest, mode, timeout.ticks, std::move(work)),
           __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description,
                                         BoundFunction<void(DoneCallback)> work) {
  AddEntry(description, MakeDoneStep(StepRole::kTest, defaultTimeout, std::move(work)),
           __builtin_return_address(0));
}
[[gnu::noinline]] void TreeTest::AddTest(const WideString& description, StepTimeout timeout,
                                         BoundFunction<void(DoneCallback)> work) {
  // A plain integer does not convert to StepTimeout, so a caller spells the type out and the tick
  // count cannot slip in unnoticed.
  AddEntry(description, MakeDoneStep(StepRole::kTest, timeout.ticks, std::move(work)),
           __builtin_return_address(0));
}

// Setup and teardown steps share their forms; they take no source location.
#define KEEL_TREE_TEST_SCOPE_STEPS(Name, Role)                                                   \
  void TreeTest::Name(BoundFunction<void()> work) {                                              \
    AddScopeStep(Role, MakeCallStep(Role, std::move(work)));                                     \
  }                                                                                              \
  void TreeTest::Name(StepExecutionMode mode, BoundFunction<void()> work) {                      \
    AddScopeStep(Role, MakeAsyncStep(Role, mode, defaultTimeout, std::move(work)));              \
  }                                                                                              \
  void TreeTest::Name(StepExecutionMode mode, StepTimeout timeout, BoundFunction<void()> work) { \
    AddScopeStep(Role, MakeAsyncStep(Role, mode, timeout.ticks, std::move(work)));               \
  }                                                                                              \
  void TreeTest::Name(StepExecutionMode mode, BoundFunction<void(DoneCallback)> work) {          \
    AddScopeStep(Role, MakeAsyncDoneStep(Role, mode, defaultTimeout, std::move(work)));          \
  }                                                                                              \
  void TreeTest::Name(StepExecutionMode mode, StepTimeout timeout,                               \
                      BoundFunction<void(DoneCallback)> work) {                                  \
    AddScopeStep(Role, MakeAsyncDoneStep(Role, mode, timeout.ticks, std::move(work)));           \
  }                                                                                              \
  void TreeTest::Name(BoundFunction<void(DoneCallback)> work) {                                  \
    AddScopeStep(Role, MakeDoneStep(Role, defaultTimeout, std::move(work)));                     \
  }                                                                                              \
  void TreeTest::Name(StepTimeout timeout, BoundFunction<void(DoneCallback)> work) {             \
    AddScopeStep(Role, MakeDoneStep(Role, timeout.ticks, std::move(work)));                      \
  }

// Each use defines seven overloads. The role is used twice in them: it picks the scope's list, and
// it tells the factory whether the step may be skipped after an error.
KEEL_TREE_TEST_SCOPE_STEPS(AddSetup, StepRole::kSetup)
KEEL_TREE_TEST_SCOPE_STEPS(AddTeardown, StepRole::kTeardown)
#undef KEEL_TREE_TEST_SCOPE_STEPS

void TreeTest::Flatten() {
  // A depth-first walk with its own stack. setups and teardowns hold the steps of the scopes from
  // the root down to the one being visited. The last child is on top, so with children A and B the
  // plans of B are added before those of A.
  GrowableArray<TreeTestScopeRef> work;
  work.Add(root_);
  GrowableArray<DeferredStepRef> setups;
  GrowableArray<DeferredStepRef> teardowns;
  while (work.Count() > 0) {
    // The handle is copied because adding children may move the array's storage, and the scope is
    // still used after that.
    TreeTestScopeRef scope = work[work.Count() - 1];
    KEEL_CHECK_MSG(!scope.IsEmpty(), "a tree test scope is null");
    for (const DeferredStepRef& step : scope->setupSteps) setups.Add(step);
    for (const DeferredStepRef& step : scope->teardownSteps) teardowns.Add(step);
    for (const auto& entry : scope->tests) {
      TreeTestPlanRef plan = TreeTestPlanRef::Own(new TreeTestPlan());
      plan->testName = entry->testName;
      plan->displayPath = entry->displayPath;
      plan->sourceFile = entry->sourceFile;
      plan->sourceLine = entry->sourceLine;
      for (const DeferredStepRef& step : setups) plan->steps.Add(step);
      plan->steps.Add(entry->step);
      // Walking backwards undoes the most recent setup first. With setups S1 (outer) and S2
      // (inner) and teardowns T1 and T2, the plan is S1, S2, test, T2, T1. Two teardowns of one
      // scope are reversed in the same way.
      for (int32 i = teardowns.Count() - 1; i >= 0; --i) plan->steps.Add(teardowns[i]);
      KEEL_CHECK_MSG(!plans_.Contains(plan->testName), "two tests of a tree test share a name");
      plans_.Add(plan->testName, plan);
    }
    // Empty tests and children mark a scope as visited; the loop below depends on that to tell a
    // finished parent from a sibling still waiting.
    scope->tests.Clear();
    if (scope->children.Count() > 0) {
      for (const TreeTestScopeRef& child : scope->children) work.Add(child);
      scope->children.Clear();
      continue;
    }
    // Leave every scope that is finished, taking its steps off the accumulators.
    while (work.Count() > 0) {
      const TreeTestScopeRef& last = work[work.Count() - 1];
      // A waiting sibling still has tests or children, so the loop stops there. Its steps were not
      // accumulated yet, and removing them would cut into those of its parents.
      if (last->children.Count() > 0 || last->tests.Count() > 0) break;
      // The finished scope's steps are the last ones in each accumulator: with 3 setups collected
      // and 1 of them from this scope, one element is removed at index 2. The scope leaves the
      // stack last, because its counts are needed until then.
      setups.RemoveAt(setups.Count() - last->setupSteps.Count(), last->setupSteps.Count(), true);
      teardowns.RemoveAt(teardowns.Count() - last->teardownSteps.Count(),
                         last->teardownSteps.Count(), true);
      work.RemoveAt(work.Count() - 1, 1, true);
    }
  }
  // The root is held both here and on the stack, so both handles are let go. The plans have their
  // own references to the steps, and the emptied stack makes any later addition fail the check in
  // CurrentScope.
  root_.Release();
  scopeStack_.Clear();
  built_ = true;
}

}  // namespace keel
