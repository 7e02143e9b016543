// printf-style formatting into caller buffers, for code that must not allocate (failure and
// crash paths, fixed-size records). Output never depends on the process locale.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// 8-bit formatting with the C runtime's conventions (%s is a char*). The buffer is always
// terminated when size > 0. Returns the length written, or -1 on a formatting error, when the
// text does not fit (a terminated prefix is left), or for a null buffer or a size below 1.
int32 NarrowFormatToBuffer(char* buffer, int32 size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace keel
