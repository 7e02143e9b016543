// TreeTest: a self-test written as one definition body that builds a tree of named scopes,
// tests and the setup and teardown steps of each scope; flattened once into one plan per test
// (outer setups, the test, inner teardowns first) whose steps run on the registry's queue.
#pragma once

#include "keel/callbacks/bound_function.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/selfcheck/deferred_step.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/strings/string_key_rules.h"

namespace keel {

struct TreeTestEntry {
  WideString displayPath;
  WideString testName;
  WideString sourceFile;
  int32 sourceLine = 0;
  DeferredStepRef step;
};

struct TreeTestScope {
  WideString description;
  GrowableArray<DeferredStepRef> setupSteps;
  GrowableArray<CountedRef<TreeTestEntry, RefMode::kSingleThreaded>> tests;
  GrowableArray<DeferredStepRef> teardownSteps;
  GrowableArray<CountedRef<TreeTestScope, RefMode::kSingleThreaded>> children;
};

struct TreeTestPlan {
  WideString testName;
  WideString displayPath;
  WideString sourceFile;
  int32 sourceLine = 0;
  GrowableArray<DeferredStepRef> steps;
};

// A time-out in date-time ticks, for the waiting forms of the builder.
struct StepTimeout {
  int64 ticks;
};

using TreeTestScopeRef = CountedRef<TreeTestScope, RefMode::kSingleThreaded>;
using TreeTestPlanRef = CountedRef<TreeTestPlan, RefMode::kSingleThreaded>;

// Test and setup steps made after skipAfterError is cleared run even when the test already
// has errors; teardown steps always run. A test's name is its descriptions joined (or the
// bracketed tag that ends its own description); two tests of one name are a checked error at
// flattening. Tree tests queue steps, so they must not carry the default filter bit alone.
class TreeTest : public SelfTestCase {
 public:
  TreeTest(const WideString& name, uint8 constructionFlag);
  TreeTest(const TreeTest& other);

  // The definition body: runs once, the first time the variants are listed or a run starts.
  virtual void Define() = 0;

  void GetTests(GrowableArray<WideString>& displayNames,
                GrowableArray<WideString>& parameterTexts) override;
  // Queues the steps of the plan whose test name equals the parameters (without case), or of
  // every plan for empty parameters; true.
  bool RunTest(const WideString& parameters) override;
  // Runs Define and flattens, once.
  void Build();

  // A child scope of the current one, open while body runs; dropped again when it got neither
  // tests nor children.
  void OpenScope(const WideString& description, BoundFunction<void()> body);

  void AddTest(const WideString& description, BoundFunction<void()> work);
  void AddTest(const WideString& description, StepExecutionMode mode, BoundFunction<void()> work);
  void AddTest(const WideString& description, StepExecutionMode mode, StepTimeout timeout,
               BoundFunction<void()> work);
  void AddTest(const WideString& description, StepExecutionMode mode,
               BoundFunction<void(DoneCallback)> work);
  void AddTest(const WideString& description, StepExecutionMode mode, StepTimeout timeout,
               BoundFunction<void(DoneCallback)> work);
  void AddTest(const WideString& description, BoundFunction<void(DoneCallback)> work);
  void AddTest(const WideString& description, StepTimeout timeout,
               BoundFunction<void(DoneCallback)> work);

  void AddSetup(BoundFunction<void()> work);
  void AddSetup(StepExecutionMode mode, BoundFunction<void()> work);
  void AddSetup(StepExecutionMode mode, StepTimeout timeout, BoundFunction<void()> work);
  void AddSetup(StepExecutionMode mode, BoundFunction<void(DoneCallback)> work);
  void AddSetup(StepExecutionMode mode, StepTimeout timeout, BoundFunction<void(DoneCallback)> work);
  void AddSetup(BoundFunction<void(DoneCallback)> work);
  void AddSetup(StepTimeout timeout, BoundFunction<void(DoneCallback)> work);

  void AddTeardown(BoundFunction<void()> work);
  void AddTeardown(StepExecutionMode mode, BoundFunction<void()> work);
  void AddTeardown(StepExecutionMode mode, StepTimeout timeout, BoundFunction<void()> work);
  void AddTeardown(StepExecutionMode mode, BoundFunction<void(DoneCallback)> work);
  void AddTeardown(StepExecutionMode mode, StepTimeout timeout,
                   BoundFunction<void(DoneCallback)> work);
  void AddTeardown(BoundFunction<void(DoneCallback)> work);
  void AddTeardown(StepTimeout timeout, BoundFunction<void(DoneCallback)> work);

  // The joined descriptions of the open scopes (and of the test being added).
  WideString DisplayPath() const;
  WideString TestNameFor() const;

  int64 defaultTimeout = kDefaultStepTimeoutTicks;
  bool skipAfterError = true;

 protected:
  const HashMap<WideString, TreeTestPlanRef>& Plans() const { return plans_; }

 private:
  enum class StepRole { kTest, kSetup, kTeardown };

  DeferredStepRef MakeCallStep(StepRole role, BoundFunction<void()> work);
  DeferredStepRef MakeAsyncStep(StepRole role, StepExecutionMode mode, int64 timeout,
                                BoundFunction<void()> work);
  DeferredStepRef MakeAsyncDoneStep(StepRole role, StepExecutionMode mode, int64 timeout,
                                    BoundFunction<void(DoneCallback)> work);
  DeferredStepRef MakeDoneStep(StepRole role, int64 timeout, BoundFunction<void(DoneCallback)> work);
  TreeTestScope& CurrentScope();
  // callerAddress is a return address in the code that called the public AddTest.
  void AddEntry(const WideString& description, DeferredStepRef step, const void* callerAddress);
  void AddScopeStep(StepRole role, DeferredStepRef step);
  void Flatten();

  GrowableArray<WideString> descriptionStack_;
  HashMap<WideString, TreeTestPlanRef> plans_;
  TreeTestScopeRef root_;
  GrowableArray<TreeTestScopeRef> scopeStack_;
  bool built_ = false;
};

}  // namespace keel
