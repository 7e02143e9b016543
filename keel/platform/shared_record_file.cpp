/*
 * Creates a fixed-size file mapped shared into memory, and reads such a file back as a private
 * copy. Create replaces whatever name stands at the path and hands the mapping to an object whose
 * destructor unmaps it. ReadCopy needs no object and reads through a descriptor instead of a
 * mapping. Both convert the UTF-16 path first, and neither opens through a symbolic link in the
 * last path component.
 */
#include "keel/platform/shared_record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "keel/base/text_functions.h"
#include "keel/base/wide_format.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

class Utf8Path {
 public:
  // The count takes in the terminating zero, so that the converted bytes can serve as a C string.
  explicit Utf8Path(const char16* path)
      : converted_(path, path != nullptr ? static_cast<int32>(TextLength(path)) + 1 : 0) {}
  const char* Get() const { return converted_.Data() != nullptr ? converted_.Data() : ""; }

 private:
  Utf8ConversionBuffer converted_;
};

void Say(char16* message, int32 units, const char16* text, const char16* path) {
  if (message != nullptr && units > 0) WideFormat(message, units, u"%s: %s", text, path);
}

}  // namespace

SharedRecordFile* SharedRecordFile::Create(const char16* path, uint64 size) {
  const Utf8Path converted(path);
  if (converted.Get()[0] == 0 || size == 0) return nullptr;
  // A missing file is no failure. Unlinking, rather than truncating, leaves a process that still
  // maps the old file with its own pages.
  if (unlink(converted.Get()) != 0 && errno != ENOENT) return nullptr;
  const int descriptor =
      open(converted.Get(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  void* data = MAP_FAILED;
  // The new file is empty; growing it gives zero bytes, and touching a mapping beyond the file's
  // end would raise SIGBUS.
  if (ftruncate(descriptor, static_cast<off_t>(size)) == 0) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  }
  // The mapping holds the file by itself, so the descriptor is not needed after this.
  close(descriptor);
  if (data == MAP_FAILED) {
    unlink(converted.Get());
    return nullptr;
  }
  auto* record = new (std::nothrow) SharedRecordFile(data, size);
  if (record == nullptr) munmap(data, size);
  return record;
}

bool SharedRecordFile::ReadCopy(const char16* path, void* out, uint64 size, char16* message,
                                int32 messageUnits) {
  const Utf8Path converted(path);
  // Without O_NONBLOCK the open of a pipe would wait for a writer, before fstat could tell.
  const int descriptor =
      open(converted.Get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    Say(message, messageUnits, u"The record cannot be opened", path);
    return false;
  }
  struct stat info;
  // The checks ask the open descriptor, not the path, so they hold for the very file that is read
  // below.
  const bool fits = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_uid == geteuid() && static_cast<uint64>(info.st_size) == size;
  if (!fits) {
    close(descriptor);
    Say(message, messageUnits, u"The record has not the size of a record or is not the user's",
        path);
    return false;
  }
  auto* bytes = static_cast<uint8*>(out);
  uint64 done = 0;
  while (done < size) {
    const ssize_t got = pread(descriptor, bytes + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended early; a short read merely goes round again from the new offset.
    if (got <= 0) break;
    done += static_cast<uint64>(got);
  }
  close(descriptor);
  if (done != size) {
    Say(message, messageUnits, u"The record was cut shorter while it was read", path);
    return false;
  }
  return true;
}

SharedRecordFile::~SharedRecordFile() { munmap(data_, size_); }

}  // namespace keel
