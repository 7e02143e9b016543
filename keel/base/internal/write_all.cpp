/*
 * Repeats write from where the last call stopped until nothing is left; after a failure, part of
 * the range may already be written.
 */
#include "keel/base/internal/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace keel {

bool WriteAll(int descriptor, const void* bytes, uint64 size) {
  const char8* cursor = static_cast<const char8*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, cursor, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    cursor += written;
    size -= static_cast<uint64>(written);
  }
  return true;
}

}  // namespace keel
