// printf-style formatting into caller buffers, for code that must not allocate (failure and
// crash paths, fixed-size records). Output never depends on the process locale.
#pragma once

#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

// UTF-16 formatting with the library's conventions (wide_format.h), into at most size units
// including the terminator. Returns the units written, or -1 on a formatting error, when the
// text does not fit (size units or more), or for a null buffer or a size below 1.
template <class... Args>
int32 WideFormatToBuffer(char16* buffer, int32 size, const char16* format, const Args&... args);

// 8-bit formatting with the C runtime's conventions (%s is a char*). The buffer is always
// terminated when size > 0. Returns the length written, or -1 on a formatting error, when the
// text does not fit (a terminated prefix is left), or for a null buffer or a size below 1.
int32 NarrowFormatToBuffer(char* buffer, int32 size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The result rule of both formatters.
constexpr int32 FittedFormatResult(int32 length, int32 size) {
  return length >= 0 && length < size ? length : -1;
}

template <class... Args>
int32 WideFormatToBuffer(char16* buffer, int32 size, const char16* format, const Args&... args) {
  if (buffer == nullptr || size <= 0) return -1;
  return FittedFormatResult(WideFormat(buffer, size, format, args...), size);
}

}  // namespace keel
