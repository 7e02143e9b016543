// SelfTestCase: the base of every built-in self-test, registered by name while it lives; its
// flag word, the runnable variant record SelfTestInfo, the assertion operations test bodies
// check values with, and the texts that join names and parameters.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/selfcheck/check_value_types.h"
#include "keel/selfcheck/self_test_results.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The flag word a test's GetFlags returns.
enum SelfTestFlags : int32 {
  kSelfTestContextMask = 0xf,          // contexts the test may run in; 0: any
  kSelfTestRequirementMask = 0x300,    // requirements; 0: none
  kSelfTestDisabled = 0x10000,         // never selected
  kSelfTestMarker21 = 0x200000,        // carried by some tests, not interpreted
  kSelfTestFilterMask = 0x3f000000,    // matched against the registry's requested flags
  kSelfTestFilterDefault = 0x1000000,  // the filter bit of the tests a filtered run runs
  kSelfTestFilterExtended = 0x2000000,
};

// Separates a test's name from its parameters in a command text.
inline constexpr char16 kParameterDelimiter[] = u" ";
// Joins a display name and a sub-name: (display, sub).
inline constexpr char16 kDisplayJoinFormat[] = u"%s.%s";
// Joins a test name and its parameters: (name, parameters).
inline constexpr char16 kTestNameJoinFormat[] = u"%s %s";
// Joins two descriptions where one of them has white space at the junction.
inline constexpr char16 kDisplayJoinSeparator[] = u" ";

// One runnable variant of a test, as GatherRunnableTests lists it.
struct SelfTestInfo {
  WideString displayName;
  WideString fullPath;
  // The command text that runs this variant: the registered name joined with the parameters.
  WideString testName;
  WideString parameters;
  WideString sourceFile;
  int32 sourceLine = 0;
  WideString detailA;
  WideString detailB;
  int32 flags = 0;
  int32 requiredInstanceCount = 0;
  int32 activeInstanceCount = 0;
};

// The constructor registers the test under its name (a name already taken, compared without
// case, leaves it unregistered); the destructor removes that name's entry again. Copies are
// not registered, but destroying one still removes the entry of its name.
//
// The assertion operations compare an actual value (first) with an expected one; on a
// mismatch they report one failure, naming the description, the expected and the actual value,
// attributed to the test code that called them, and answer false. The test goes on.
class SelfTestCase {
 public:
  SelfTestCase(const WideString& name, uint8 constructionFlag);
  SelfTestCase(const SelfTestCase& other);
  SelfTestCase& operator=(const SelfTestCase&) = delete;
  virtual ~SelfTestCase();

  virtual int32 GetFlags() const = 0;
  virtual int32 GetRequiredInstanceCount() const { return 1; }
  // An error event unless the message is an expected error. stackDepth counts the frames
  // between the reporting code and this call (1 for the assertions).
  virtual void ReportFailure(const WideString& message, int32 stackDepth);
  virtual void ReportWarning(const WideString& message, int32 stackDepth);
  virtual void ReportInfo(const WideString& message, int32 stackDepth);
  virtual void AddInfoItem(const WideString& text);
  // How logged lines become events while the test runs.
  virtual bool IgnoresLogLines() const { return false; }
  virtual bool IgnoresLoggedErrors() const { return false; }
  virtual bool IgnoresLoggedWarnings() const { return false; }
  virtual bool TreatsLoggedWarningsAsErrors() const { return false; }
  virtual WideString GetSourceFile(const WideString& testName) const = 0;
  virtual int32 GetSourceLine(const WideString& testName) const = 0;
  virtual WideString GetDetailA(const WideString&) const { return WideString(); }
  virtual WideString GetDetailB(const WideString&) const { return WideString(); }
  // Appends one pair per runnable variant: display name i belongs to parameter text i.
  virtual void GetTests(GrowableArray<WideString>& displayNames,
                        GrowableArray<WideString>& parameterTexts) = 0;
  // Runs the body of one variant; false is a failed run.
  virtual bool RunTest(const WideString& parameters) = 0;
  virtual WideString GetDisplayName() const { return name; }
  // Receives a copy of the parameters just before RunTest.
  virtual void SetParameters(WideString parameters) { parameterText = std::move(parameters); }

  // The matching entry's count is raised: true when an expected error matches the message.
  bool MatchesExpectedError(const WideString& message);
  // Announces an error the test is about to provoke (see ExpectedError). A negative count is
  // logged as an error and a pattern announced already (without case) as a warning; neither
  // is added.
  void AddExpectedError(const WideString& pattern, int32 matchMode, int32 expectedCount);
  // Checks every expected error's count, adding an event for each; false when one is off.
  bool CheckExpectedErrors();
  void ClearExpectedErrors() { expectedErrors.Clear(); }
  bool HasErrors() const { return results.HasPositiveCount(); }
  void ResetResults() { results.Reset(); }
  void GetResults(SelfTestResults& out) const { out = results; }
  void GetExpectedErrors(GrowableArray<ExpectedError>& out) const;
  void PushContext(const WideString& context) { results.contextStack.Add(context); }
  void PopContext();
  void AddEvent(const SelfTestEvent& event, int32 stackDepth);

  bool ExpectEqual(const char16* what, const char16* actual, const char16* expected);
  bool ExpectEqual(const char16* what, const WideString& actual, const WideString& expected);
  bool ExpectEqual(const char16* what, const WideString& actual, const char16* expected);
  bool ExpectEqual(const char16* what, const char16* actual, const WideString& expected);
  bool ExpectEqual(const WideString& what, const char16* actual, const char16* expected);
  bool ExpectEqual(const WideString& what, const WideString& actual, const WideString& expected);
  bool ExpectEqual(const WideString& what, const WideString& actual, const char16* expected);
  bool ExpectEqual(const WideString& what, const char16* actual, const WideString& expected);
  bool ExpectEqual(const char16* what, int32 actual, int32 expected);
  bool ExpectEqual(const WideString& what, int32 actual, int32 expected);
  bool ExpectEqual(const char16* what, int64 actual, int64 expected);
  bool ExpectEqual(const char16* what, const void* actual, const void* expected);
  bool ExpectEqual(const char16* what, float actual, float expected, float tolerance);
  bool ExpectEqual(const WideString& what, float actual, float expected, float tolerance);
  bool ExpectEqual(const char16* what, double actual, double expected, double tolerance);
  bool ExpectEqual(const WideString& what, double actual, double expected, double tolerance);
  bool ExpectEqual(const char16* what, PackedColor actual, PackedColor expected);
  bool ExpectEqual(const WideString& what, PackedColor actual, PackedColor expected);
  bool ExpectEqual(const char16* what, const Vector3f& actual, const Vector3f& expected,
                   float tolerance);
  bool ExpectEqual(const WideString& what, const Vector3f& actual, const Vector3f& expected,
                   float tolerance);
  bool ExpectEqual(const char16* what, const AngleTriple& actual, const AngleTriple& expected,
                   float tolerance);
  bool ExpectEqual(const WideString& what, const AngleTriple& actual,
                   const AngleTriple& expected, float tolerance);
  bool ExpectTrue(const char16* what, bool value);
  bool ExpectTrue(const WideString& what, bool value);
  bool ExpectFalse(const char16* what, bool value);
  bool ExpectFalse(const WideString& what, bool value);
  bool ExpectNull(const char16* what, const void* pointer);
  bool ExpectNull(const WideString& what, const void* pointer);

  uint8 constructionFlag = 0;
  uint8 optionFlagA = 0;
  uint8 optionFlagB = 0;
  WideString name;
  WideString parameterText;
  SelfTestResults results;
  GrowableArray<ExpectedError> expectedErrors;

 private:
  void AddKindEvent(uint8 kind, const WideString& message, int32 stackDepth);
};

}  // namespace keel
