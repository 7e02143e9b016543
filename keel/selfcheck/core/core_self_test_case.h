// CoreSelfTest: the shape every built-in self-test of the library shares. Its identity (name,
// display name, source file and line, flags) is constant, it lists one variant without
// parameters, and it runs a body function given at construction.
#pragma once

#include "keel/selfcheck/self_test_case.h"

namespace keel {

class CoreSelfTest : public SelfTestCase {
 public:
  using Body = bool (*)(CoreSelfTest& test);

  // A null displayName shows the test under its name. sourcePath is 8-bit text, widened with
  // "?" for bytes of 0x80 and above.
  CoreSelfTest(const char16* name, const char8* displayName, const char8* sourcePath,
               int32 sourceLine, int32 flags, Body body);

  int32 GetFlags() const override { return flags_; }
  WideString GetSourceFile(const WideString&) const override { return WideString(sourcePath_); }
  int32 GetSourceLine(const WideString&) const override { return sourceLine_; }
  WideString GetDisplayName() const override;
  void GetTests(GrowableArray<WideString>& displayNames,
                GrowableArray<WideString>& parameterTexts) override;
  bool RunTest(const WideString&) override { return body_(*this); }

 private:
  const char8* displayName_;
  const char8* sourcePath_;
  int32 sourceLine_;
  int32 flags_;
  Body body_;
};

}  // namespace keel
