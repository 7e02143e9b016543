#include "keel/strings/string_format.h"

#include <iterator>

#include "keel/base/check.h"
#include "keel/base/text_functions.h"

namespace keel {
namespace {

constexpr char16 kFormatErrorText[] = u"<format error>";
constexpr int32 kStackUnits = 512;

int32 ZeroTerminatedLength(const char16* text, int32 length) {
  return static_cast<int32>(TextLengthBounded(text, static_cast<uint64>(length)));
}

}  // namespace

// The formatter reports the length it needs, so a text that does not fit the stack buffer is
// formatted once more into a block of exactly that size: never a growing retry loop. That pass
// goes to a block of its own, not to the string's grown one, because an argument may point
// into this string: growing would free it under the formatter, and writing in place would
// overwrite it while it is read.
template <class Formatter>
WideString& WideString::AppendFormattedWith(const Formatter& format) {
  char16 stack[kStackUnits];
  const int32 length = format(stack, kStackUnits);
  if (!KEEL_ENSURE_MSG(length >= 0, "bad format string")) {
    return AppendUnits(kFormatErrorText, static_cast<int32>(std::size(kFormatErrorText)) - 1);
  }
  if (length < kStackUnits) {
    const int32 kept = ZeroTerminatedLength(stack, length);
    // A new string gets a block of exactly its size (a block reserved before is kept).
    if (Count() == 0 && kept != 0 && Capacity() < kept + 1) array_.SetCapacityExact(kept + 1);
    return AppendUnits(stack, kept);
  }
  GrowableArray<char16> scratch;
  scratch.SetCapacityExact(length + 1);
  const int32 again = format(scratch.Data(), length + 1);
  // The same arguments give the same text; anything else keeps only what was written.
  const int32 written = again >= 0 && again <= length ? again : 0;
  const int32 kept = ZeroTerminatedLength(scratch.Data(), written);
  if (Count() == 0 && kept != 0 && Capacity() < kept + 1) {
    // A new string takes the formatted block itself (a block reserved before is kept).
    scratch.AppendUnset(kept + 1);
    scratch[kept] = 0;
    array_ = static_cast<GrowableArray<char16>&&>(scratch);
    return *this;
  }
  return AppendUnits(scratch.Data(), kept);
}

WideString& WideString::AppendFormattedV(const char16* format, va_list args) {
  // WideFormatV copies the list, so every attempt reads the arguments from the start.
  return AppendFormattedWith([format, args](char16* buffer, int32 capacity) {
    return WideFormatV(buffer, capacity, format, args);
  });
}

WideString& WideString::AppendFormattedArgs(const char16* format, const FormatArg* args,
                                            int32 argCount) {
  return AppendFormattedWith([format, args, argCount](char16* buffer, int32 capacity) {
    return WideFormatPacked(buffer, capacity, format, args, argCount);
  });
}

WideString StringFormatV(const char16* format, va_list args) {
  WideString text;
  text.AppendFormattedV(format, args);
  return text;
}

}  // namespace keel
