#include "keel/selfcheck/inline_tree_test.h"

#include "keel/base/check.h"
#include "keel/selfcheck/description_path.h"
#include "keel/strings/compare_no_case.h"

namespace keel {

InlineTreeTest::InlineTreeTest(const WideString& testName, uint8 flag)
    : SelfTestCase(testName, flag) {}

void InlineTreeTest::GetTests(GrowableArray<WideString>& displayNames,
                              GrowableArray<WideString>& parameterTexts) {
  displayNames_.Clear();
  testNames_.Clear();
  collecting_ = true;
  RunTest(WideString());
  collecting_ = false;
  for (const WideString& text : displayNames_) displayNames.Add(text);
  for (const WideString& text : testNames_) parameterTexts.Add(text);
  defining_ = false;
}

bool InlineTreeTest::RunTest(const WideString& parameters) {
  selectedTestName_ = parameters;
  // A scope removes only the last hook added inside it, so a pass can end with hooks left
  // over; they belong to that pass and must not run again in the next.
  setupHooks_.Clear();
  teardownHooks_.Clear();
  defining_ = true;
  return true;
}

WideString InlineTreeTest::CurrentName() const {
  return collecting_ ? JoinDisplayPath(descriptionStack_) : JoinTestName(descriptionStack_);
}

void InlineTreeTest::OpenScope(const WideString& description, BoundFunction<void()> body) {
  KEEL_CHECK_MSG(defining_, "an inline tree test scope is opened outside its definition");
  PushDescription(descriptionStack_, description);
  const int32 setups = setupHooks_.Count();
  const int32 teardowns = teardownHooks_.Count();
  body.Invoke();
  KEEL_CHECK_MSG(setupHooks_.Count() >= setups && teardownHooks_.Count() >= teardowns,
                 "an inline tree test scope removed hooks it did not add");
  if (setupHooks_.Count() > setups) setupHooks_.RemoveAt(setupHooks_.Count() - 1, 1, true);
  if (teardownHooks_.Count() > teardowns) {
    teardownHooks_.RemoveAt(teardownHooks_.Count() - 1, 1, true);
  }
  PopDescription(descriptionStack_);
}

void InlineTreeTest::AddTest(const WideString& description, BoundFunction<void()> body) {
  KEEL_CHECK_MSG(defining_, "an inline tree test is added outside its definition");
  PushDescription(descriptionStack_, description);
  if (collecting_) {
    displayNames_.Add(CurrentName());
    collecting_ = false;
    testNames_.Add(CurrentName());
    collecting_ = true;
  } else if (selectedTestName_.IsEmpty() ||
             StringCompareNoCase(CurrentName().Chars(), selectedTestName_.Chars()) == 0) {
    for (const BoundFunction<void()>& hook : setupHooks_) hook.Invoke();
    body.Invoke();
    for (int32 i = teardownHooks_.Count() - 1; i >= 0; --i) teardownHooks_[i].Invoke();
  }
  PopDescription(descriptionStack_);
}

}  // namespace keel
