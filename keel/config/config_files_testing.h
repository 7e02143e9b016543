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

// How a file holds its text: the line break of its lines and its encoding.
struct FileForm {
  const char* name;
  const char* lineBreak;
  enum { kPlain, kMarked, kUtf16Little, kUtf16Big } encoding;
};
inline const FileForm kFileForms[] = {
    {"LF", "\n", FileForm::kPlain},
    {"CR LF with a UTF-8 mark", "\r\n", FileForm::kMarked},
    {"CR", "\r", FileForm::kPlain},
    {"UTF-16 little-endian", "\n", FileForm::kUtf16Little},
    {"UTF-16 big-endian", "\r\n", FileForm::kUtf16Big},
};

// The bytes of an ASCII text written with LF breaks, in the form.
inline std::string InForm(const std::string& text, const FileForm& form) {
  std::string broken;
  for (const char c : text) {
    if (c == '\n') {
      broken += form.lineBreak;
    } else {
      broken += c;
    }
  }
  switch (form.encoding) {
    case FileForm::kPlain: return broken;
    case FileForm::kMarked: return "\xEF\xBB\xBF" + broken;
    case FileForm::kUtf16Little:
    case FileForm::kUtf16Big: {
      const bool little = form.encoding == FileForm::kUtf16Little;
      std::string wide = little ? "\xFF\xFE" : "\xFE\xFF";
      for (const char c : broken) {
        wide += little ? std::string{c, '\0'} : std::string{'\0', c};
      }
      return wide;
    }
  }
  return broken;
}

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
