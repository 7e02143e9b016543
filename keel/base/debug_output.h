// Text for the debugger's output channel. Linux has no such channel: the text goes to standard
// error while a debugger is attached, or to a sink installed in its place (tests capture it).
#pragma once

#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

// Receives each text handed to the debugger output; null restores the default. Returns the
// previous sink (null for the default).
using DebugOutputSink = void (*)(const char16* text);
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

// Hands the text to the sink unchanged.
void DebugOutputText(const char16* text);

// Formats (wide_format.h) and hands the text to DebugOutputText: in a 512-unit buffer on the
// stack, or when longer in one block of the C runtime heap (not the library's allocator, which
// may be what is being reported) sized from the formatter's length. Nothing is output for a
// bad format or when the block cannot be had.
template <class... Args>
void PlatformDebugOutputFormatted(const char16* format, const Args&... args);
void DebugOutputFormattedPacked(const char16* format, const FormatArg* args, int32 argCount);

template <class... Args>
void PlatformDebugOutputFormatted(const char16* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    DebugOutputFormattedPacked(format, nullptr, 0);
  } else {
    const FormatArg packed[] = {MakeFormatArg(args)...};
    DebugOutputFormattedPacked(format, packed, static_cast<int32>(sizeof...(Args)));
  }
}

}  // namespace keel
