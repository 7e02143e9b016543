/*
 * Pairs an open descriptor with a heap copy of its path in one object, whose destructor closes the
 * first and frees the second; writes go straight to the descriptor.
 */
#include "keel/base/plain_file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "keel/base/internal/write_all.h"

namespace keel {

PlainFileWriter* PlainFileWriter::Open(const char8* path, bool append) {
  if (path == nullptr || path[0] == 0) return nullptr;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int descriptor;
  do {
    descriptor = ::open(path, flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return nullptr;
  char8* copy = ::strdup(path);
  PlainFileWriter* writer = copy != nullptr ? new (std::nothrow) PlainFileWriter(descriptor, copy)
                                            : nullptr;
  // Either allocation may have failed. free accepts null, so one branch undoes both cases and the
  // descriptor does not leak.
  if (writer == nullptr) {
    std::free(copy);
    ::close(descriptor);
  }
  return writer;
}

PlainFileWriter::~PlainFileWriter() {
  ::close(descriptor_);
  std::free(path_);
}

bool PlainFileWriter::Write(const void* bytes, uint64 size) {
  return WriteAll(descriptor_, bytes, size);
}

}  // namespace keel
