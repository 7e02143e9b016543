#include "keel/base/last_system_error.h"

#include <errno.h>
#include <string.h>

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"

namespace keel {

int32 LastSystemError() { return errno; }

void SetLastSystemError(int32 code) { errno = code; }

char16* SystemErrorText(int32 code, char16* buffer, int32 units) {
  KEEL_CHECK_MSG(buffer != nullptr && units > 0, "no room for an error text");
  char bytes[256];
  // The GNU form answers a text that may or may not be the buffer given.
  const char* text = strerror_r(code, bytes, sizeof(bytes));
  char16* cursor = buffer;
  Utf8ToUtf16(&cursor, units - 1, reinterpret_cast<const uint8*>(text),
              static_cast<int32>(strlen(text)));
  *cursor = 0;
  return buffer;
}

}  // namespace keel
