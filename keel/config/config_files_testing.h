// Test support for the configuration tests that use files: a scratch directory that also
// holds the user's configuration and state directories, with the library's and the application's
// configuration directories and the directory of saved copies (kSaved, the user's own) inside it.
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
    for (int i = 0; i < 2; ++i) {
      const char* previous = getenv(kVariables[i]);
      hadPrevious_[i] = previous != nullptr;
      if (hadPrevious_[i]) previous_[i] = previous;
      setenv(kVariables[i], scratch_.Path(i == 0 ? "home" : "state").c_str(), 1);
    }
    scratch_.MakeDirectories("lib");
    scratch_.MakeDirectories("app");
    scratch_.MakeDirectories(std::string(kSaved) + "/Linux64");
    CommandLineSet(u"test");
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      if (hadPrevious_[i]) {
        setenv(kVariables[i], previous_[i].c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
    CommandLineSet(u"test");
  }

  WideString Dir(const std::string& relative) const { return WideString(scratch_.Wide(relative + "/").c_str()); }
  WideString File(const std::string& relative) const { return WideString(scratch_.Wide(relative).c_str()); }

  // The directory of saved copies: the writer tells saved copies from layer files by it.
  static constexpr const char* kSaved = "home/keel/saved";
  // The user's configuration and state directories lie in the scratch directory.
  static constexpr const char* kVariables[2] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME"};
  ScratchDirectory scratch_;
  bool hadPrevious_[2] = {};
  std::string previous_[2];
};

}  // namespace keel
