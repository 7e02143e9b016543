// InlineTreeTest: a tree-style self-test without a stored tree or queued steps. Its definition
// code runs once to list the tests and once per run, and each test body runs in place when its
// name is the one selected, between the setup and teardown hooks in force at its place.
#pragma once

#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/selfcheck/self_test_case.h"

namespace keel {

// A derived class's RunTest calls InlineTreeTest::RunTest first and then its definition code,
// which opens scopes, adds tests and pushes hooks with AddSetupHook and AddTeardownHook. A
// scope removes the last hook of each kind that was added inside it.
class InlineTreeTest : public SelfTestCase {
 public:
  InlineTreeTest(const WideString& name, uint8 constructionFlag);

  void GetTests(GrowableArray<WideString>& displayNames,
                GrowableArray<WideString>& parameterTexts) override;
  // Selects the test named by the parameters (every test when they are empty), drops the hooks
  // an earlier pass left and allows definitions; true.
  bool RunTest(const WideString& parameters) override;

  void OpenScope(const WideString& description, BoundFunction<void()> body);
  void AddTest(const WideString& description, BoundFunction<void()> body);
  void AddSetupHook(BoundFunction<void()> hook) { setupHooks_.Add(std::move(hook)); }
  void AddTeardownHook(BoundFunction<void()> hook) { teardownHooks_.Add(std::move(hook)); }
  // The display path while listing, the test name (without the bracketed tag) otherwise.
  WideString CurrentName() const;

 private:
  WideString selectedTestName_;
  GrowableArray<WideString> descriptionStack_;
  GrowableArray<BoundFunction<void()>> setupHooks_;
  GrowableArray<BoundFunction<void()>> teardownHooks_;
  GrowableArray<WideString> displayNames_;
  GrowableArray<WideString> testNames_;
  bool collecting_ = false;
  bool defining_ = false;
};

}  // namespace keel
