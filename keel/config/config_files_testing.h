// Test support for the configuration tests that use files: a scratch directory that also
// holds the user's configuration and state directories, with the library's and the application's
// configuration directories and the directory of saved copies (kSaved, the user's own) inside it;
// and a file layer that makes chosen files unreadable.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>

#include "keel/config/config_testing.h"
#include "keel/diagnostics/command_line.h"
#include "keel/files/file_layer_chain.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/platform/wrapper_file_layer.h"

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

// While it lives, the process's files are reached through it, and every file whose path ends
// with the name given exists but cannot be opened for reading (as after an error of the disk).
class UnreadableFileLayer : public WrapperFileLayer {
 public:
  explicit UnreadableFileLayer(std::u16string name) : name_(std::move(name)) {
    previous_ = ResolvePlatformFile(GetPlatformFileSlot());
    SetLowerLayer(previous_);
    GetPlatformFileSlot()->store(this);
  }
  ~UnreadableFileLayer() override { GetPlatformFileSlot()->store(previous_); }
  const char16* Name() const override { return u"Unreadable"; }
  FileHandle* OpenForRead(const char16* path, bool shareWrite) override {
    const std::u16string text(path);
    if (text.size() >= name_.size() && text.compare(text.size() - name_.size(), name_.size(), name_) == 0) {
      errno = EIO;
      return nullptr;
    }
    return WrapperFileLayer::OpenForRead(path, shareWrite);
  }

 private:
  std::u16string name_;
  FileLayer* previous_ = nullptr;
};

}  // namespace keel
