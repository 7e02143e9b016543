/*
 * A single read takes at most capacity - 1 bytes, leaving a longer file's rest unread; after a
 * failed open or read the buffer holds an empty text.
 */
#include "keel/base/internal/read_system_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace keel {

size_t ReadSystemFile(const char* path, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t length = read(fd, buffer, capacity - 1);
  close(fd);
  if (length <= 0) return 0;
  buffer[length] = 0;
  return static_cast<size_t>(length);
}

}  // namespace keel
