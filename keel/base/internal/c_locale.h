// The C locale as a locale object, for the C runtime's formatters and readers: the library's
// text never depends on the locale the program set.
#pragma once

#include <locale.h>

#include "keel/base/check.h"

namespace keel {

// glibc hands out its built-in object for "C" without allocating.
inline locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  KEEL_CHECK_MSG(locale != static_cast<locale_t>(nullptr), "the C locale is not available");
  return locale;
}

}  // namespace keel
