/*
 * Fills in the identity of a built-in self-test and lists it as one variant with empty parameter
 * text.
 */
#include "keel/selfcheck/core/core_self_test_case.h"

namespace keel {

// displayName and sourcePath are kept as pointers, so their text must outlive the object; testName
// is turned into a WideString.
CoreSelfTest::CoreSelfTest(const char16* testName, const char8* displayName,
                           const char8* sourcePath, int32 sourceLine, int32 flags, Body body)
    : SelfTestCase(WideString(testName), 0),
      displayName_(displayName),
      sourcePath_(sourcePath),
      sourceLine_(sourceLine),
      flags_(flags),
      body_(body) {}

WideString CoreSelfTest::GetDisplayName() const {
  return displayName_ != nullptr ? WideString(displayName_) : name;
}

void CoreSelfTest::GetTests(GrowableArray<WideString>& displayNames,
                            GrowableArray<WideString>& parameterTexts) {
  displayNames.Add(GetDisplayName());
  parameterTexts.Add(WideString());
}

}  // namespace keel
