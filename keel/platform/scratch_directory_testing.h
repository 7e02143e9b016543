// Test support for file code: a fresh directory for one test, removed with everything in it
// when the test is done, and small helpers that make and read files in it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "keel/base/types.h"

namespace keel {

// ASCII text of a UTF-16 test text, for messages and comparisons.
inline std::string NarrowTestText(const char16* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                          "/keel-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory, or a path below it ("" is the directory itself).
  std::string Path(const std::string& relative = "") const {
    return relative.empty() ? path_ : path_ + "/" + relative;
  }
  // The same as UTF-16 text (test paths are ASCII).
  std::u16string Wide(const std::string& relative = "") const {
    const std::string narrow = Path(relative);
    return std::u16string(narrow.begin(), narrow.end());
  }

  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void MakeDirectories(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
  }
  // A symbolic link at relative that names target (both below the directory).
  bool Link(const std::string& target, const std::string& relative) const {
    return symlink(Path(target).c_str(), Path(relative).c_str()) == 0;
  }
  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Path(relative), ignored));
  }

 private:
  std::string path_;
};

}  // namespace keel
