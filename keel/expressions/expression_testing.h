// Test support of the expression tests: UTF-16 texts as 8-bit strings for test messages.
#pragma once

#include <string>

#include "keel/strings/wide_string.h"

namespace keel {

// Units above 127 become '?'.
inline std::string NarrowForTest(const WideString& text) {
  std::string out;
  for (int32 i = 0; i < text.Len(); ++i) {
    const char16 c = text.Chars()[i];
    out += static_cast<char>(c < 128 ? c : u'?');
  }
  return out;
}
inline std::string NarrowForTest(const char16* text) { return NarrowForTest(WideString(text)); }

}  // namespace keel
