/*
 * Formats with vsnprintf under a C locale set for the calling thread alone, putting the previous
 * one back before returning.
 */
#include "keel/base/buffer_format.h"

#include <cstdarg>
#include <cstdio>

#include "keel/base/internal/c_locale.h"

namespace keel {

int32 NarrowFormatToBuffer(char* buffer, int32 size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  const locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  const int result = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  uselocale(previous);
  // A result equal to size left no room for the terminator, so it becomes -1.
  return FittedFormatResult(result, size);
}

}  // namespace keel
