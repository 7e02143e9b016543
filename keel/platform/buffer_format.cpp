#include "keel/platform/buffer_format.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>

namespace keel {
namespace {

// The C locale, so that the decimal point is '.' whatever the program set. glibc hands out its
// built-in object for "C" without allocating.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

int32 NarrowFormatToBuffer(char* buffer, int32 size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  const locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  const int result = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  uselocale(previous);
  return result >= 0 && result < size ? result : -1;
}

}  // namespace keel
