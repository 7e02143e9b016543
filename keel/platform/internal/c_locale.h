// The C locale as a locale object, for the C runtime formatters: the library's output never
// depends on the locale the program set.
#pragma once

#include <locale.h>

namespace keel {

// glibc hands out its built-in object for "C" without allocating.
inline locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace keel
