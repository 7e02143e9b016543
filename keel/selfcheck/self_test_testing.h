// Test support for the self-test framework's own tests: a registered test whose flags, variants
// and run body the test sets, and a fixture that leaves no capture open behind it.
#pragma once

#include <utility>

#include "keel/callbacks/bound_function.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/selfcheck/self_test_registry.h"

namespace keel {

class ScriptedSelfTest : public SelfTestCase {
 public:
  explicit ScriptedSelfTest(const char16* name, int32 flags = kSelfTestFilterDefault | 0xf)
      : SelfTestCase(WideString(name), 0), flags_(flags) {}

  int32 GetFlags() const override { return flags_; }
  WideString GetSourceFile(const WideString&) const override { return WideString(u"scripted.cpp"); }
  int32 GetSourceLine(const WideString&) const override { return 7; }
  void GetTests(GrowableArray<WideString>& displayNames,
                GrowableArray<WideString>& parameterTexts) override {
    if (variants_.Count() == 0) {
      displayNames.Add(name);
      parameterTexts.Add(WideString());
      return;
    }
    for (const WideString& variant : variants_) {
      displayNames.Add(variant);
      parameterTexts.Add(variant);
    }
  }
  bool RunTest(const WideString& parameters) override {
    ++runs;
    lastParameters = parameters;
    return body_.IsBound() ? body_.Invoke(*this) : true;
  }

  void SetBody(BoundFunction<bool(ScriptedSelfTest&)> body) { body_ = std::move(body); }
  void AddVariant(const char16* parameters) { variants_.Add(WideString(parameters)); }

  int32 runs = 0;
  WideString lastParameters;

 private:
  int32 flags_;
  GrowableArray<WideString> variants_;
  BoundFunction<bool(ScriptedSelfTest&)> body_;
};

// Ends a capture a failed expectation left open, and restores the registry's settings.
class SelfTestRegistryFixtureGuard {
 public:
  SelfTestRegistryFixtureGuard() : savedFlags_(SelfTestRegistry::Get().requestedFlags) {}
  ~SelfTestRegistryFixtureGuard() {
    SelfTestRegistry& registry = SelfTestRegistry::Get();
    if (SelfTestCaptureActive()) {
      registry.ClearQueues();
      SelfTestResults dropped;
      registry.FinishTestAndEndCapture(dropped);
    }
    registry.requestedFlags = savedFlags_;
    registry.runsAtStartup = false;
    registry.captureCallStacks = true;
  }

 private:
  int32 savedFlags_;
};

}  // namespace keel
