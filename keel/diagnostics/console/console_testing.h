// Test support for the console tests: a fixture that records the main thread, sees every
// console log line and leaves no object of its names behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordMainThread();
    registry_ = ConsoleRegistry::Get();
    savedLevel_ = ConsoleVariableLog.level;
    ConsoleVariableLog.level = kLogLevelVeryVerbose;
    previousErrors_ = SetErrorWarningDevice(&log_);
    GetMainLogOutput().AddDevice(&log_);
  }
  void TearDown() override {
    GetMainLogOutput().RemoveDevice(&log_);
    SetErrorWarningDevice(previousErrors_);
    ConsoleVariableLog.level = savedLevel_;
    for (const std::u16string& name : names_) registry_->UnregisterByName(name.c_str(), false);
  }
  // A name that is unregistered (state dropped) when the test ends.
  const char16* Name(const char16* name) {
    names_.emplace_back(name);
    return name;
  }

  ConsoleRegistry* registry_ = nullptr;
  RecordingLogDevice log_;

 private:
  std::vector<std::u16string> names_;
  LogDevice* previousErrors_ = nullptr;
  uint8 savedLevel_ = 0;
};

}  // namespace keel
