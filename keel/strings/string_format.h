// StringFormat: printf-style formatting into a new WideString, with each argument checked
// against its conversion (a WideString is an argument for %s).
#pragma once

#include <cstdarg>

#include "keel/strings/wide_string.h"

namespace keel {

// The text up to its first zero, in a block sized exactly for it; a bad format gives
// "<format error>" and is reported as a non-fatal check.
template <class... Args>
WideString StringFormat(const char16* format, const Args&... args) {
  WideString text;
  text.AppendFormatted(format, args...);
  return text;
}

// The same over a va_list (not checked against the argument types); args stays usable.
WideString StringFormatV(const char16* format, va_list args);

}  // namespace keel
