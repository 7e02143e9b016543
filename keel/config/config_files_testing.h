// Test support for the configuration tests that use files: a scratch directory that also
// stands for the user's configuration directory, with the library's and the application's
// configuration directories and the directory of saved copies inside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "keel/config/config_testing.h"
#include "keel/diagnostics/command_line.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {

class ConfigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = getenv("XDG_CONFIG_HOME");
    hadConfigHome_ = previous != nullptr;
    if (hadConfigHome_) previousConfigHome_ = previous;
    setenv("XDG_CONFIG_HOME", scratch_.Path("home").c_str(), 1);
    scratch_.MakeDirectories("lib");
    scratch_.MakeDirectories("app");
    scratch_.MakeDirectories("saved/Linux64");
    CommandLineSet(u"test");
  }
  void TearDown() override {
    if (hadConfigHome_) {
      setenv("XDG_CONFIG_HOME", previousConfigHome_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    CommandLineSet(u"test");
  }

  WideString Dir(const std::string& relative) const { return WideString(scratch_.Wide(relative + "/").c_str()); }
  WideString File(const std::string& relative) const { return WideString(scratch_.Wide(relative).c_str()); }

  ScratchDirectory scratch_;
  bool hadConfigHome_ = false;
  std::string previousConfigHome_;
};

}  // namespace keel
