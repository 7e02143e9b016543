// Test support for code that reads the main settings: a reader that answers one number under
// one section and key, or nothing.
#pragma once

#include <string>

#include "keel/platform/main_settings_reader.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {

class OneNumberSettingsReader final : public MainSettingsReader {
 public:
  // A null value: the key is absent.
  OneNumberSettingsReader(const char* section, const char* key, const char16* value)
      : section_(section), key_(key), value_(value) {}
  bool GetDouble(const char16* section, const char16* key, double* out) override {
    if (value_ == nullptr || NarrowTestText(section) != section_ || NarrowTestText(key) != key_) {
      return false;
    }
    *out = std::stod(NarrowTestText(value_));
    return true;
  }
  bool GetBool(const char16*, const char16*, bool*) override { return false; }
  bool VisitSection(const Callback<void(const char16*, const char16*)>&, const char16*) override {
    return false;
  }

 private:
  std::string section_;
  std::string key_;
  const char16* value_;
};

}  // namespace keel
