/*
 * Writes a whole byte range to standard error, going on after partial writes and interrupts and
 * giving up silently on other errors.
 */
#include "keel/platform/standard_error.h"

#include <errno.h>
#include <unistd.h>

namespace keel {

void WriteStandardError(const char8* bytes, uint64 size) {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    size -= static_cast<uint64>(written);
  }
}

}  // namespace keel
