// Test support for the string tests: a WideString's units as a std::u16string, which GoogleTest
// compares and prints, and a printable form of a zero-terminated text for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "keel/strings/wide_string.h"

namespace keel {

inline std::u16string Text(const WideString& s) {
  return std::u16string(s.Chars(), size_t(s.Len()));
}

inline std::string Show(const char16* text) {
  return ::testing::PrintToString(std::u16string(text));
}

}  // namespace keel
