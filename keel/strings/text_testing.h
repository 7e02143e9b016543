// Test support for the string tests: the units of a WideString or a span as a std::basic_string,
// which GoogleTest compares and prints, a printable form of a zero-terminated text for failure
// messages, and short names of the search modes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "keel/strings/text_span.h"
#include "keel/strings/wide_string.h"

namespace keel {

inline std::u16string Text(const WideString& s) {
  return std::u16string(s.Chars(), size_t(s.Len()));
}

template <typename Unit>
std::basic_string<Unit> Text(BasicTextSpan<Unit> span) {
  return std::basic_string<Unit>(span.data, size_t(span.length));
}

inline std::string Show(const char16* text) {
  return ::testing::PrintToString(std::u16string(text));
}

inline constexpr CaseMode kSensitive = CaseMode::Sensitive;
inline constexpr CaseMode kInsensitive = CaseMode::Insensitive;
inline constexpr ScanDirection kForward = ScanDirection::Forward;
inline constexpr ScanDirection kBackward = ScanDirection::Backward;

}  // namespace keel
