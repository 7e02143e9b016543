/*
 * Keeps files for one user through direct POSIX calls on the UTF-8 form of UTF-16 paths. A save
 * writes a temporary file beside the target and renames it into place, so whoever opens the target
 * finds either the old contents or the complete new ones. Saving doesn't create the directory, so
 * EnsurePrivateDirectory has to run first where it may be missing. The only state shared between
 * calls is the counter behind the temporary names.
 */
#include "keel/platform/private_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "keel/base/internal/write_all.h"
#include "keel/base/text_functions.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

// The UTF-8 form of a path for the length of one call; a null path is the empty text.
class Utf8Path {
 public:
  // The count includes the terminator, so the converted text ends in a zero; a null path passes a
  // count of 0.
  explicit Utf8Path(const char16* path)
      : converted_(path, path != nullptr ? static_cast<int32>(TextLength(path)) + 1 : 0) {}
  const char* Get() const { return converted_.Data() != nullptr ? converted_.Data() : ""; }

 private:
  Utf8ConversionBuffer converted_;
};

// Tells apart saves within one process, while the process id in the name tells processes apart.
// Only uniqueness matters, so relaxed ordering is enough.
std::atomic<uint32> g_temporaryCounter{0};

// lstat doesn't follow a link, so a link to a directory fails the S_ISDIR test.
bool IsOwnDirectory(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

bool EnsurePrivateDirectory(const char16* directory) {
  const Utf8Path converted(directory);
  char path[4096];
  uint64 length = 0;
  for (const char* c = converted.Get(); *c != 0; ++c) {
    // Keeps one byte for the terminator, so the longest accepted path has 4095 bytes.
    if (length + 1 >= sizeof(path)) return false;
    path[length++] = *c;
  }
  while (length > 1 && path[length - 1] == '/') --length;
  if (length == 0) return false;
  path[length] = 0;
  // Every level from the root down; each made one is the user's alone from the start.
  for (uint64 i = 1; i <= length; ++i) {
    // For "/a/b" the text is cut at 2 and then at 4, making "/a" and then "/a/b". Starting at 1
    // keeps a leading slash from being cut to an empty path.
    if (i != length && path[i] != '/') continue;
    const char saved = path[i];
    path[i] = 0;
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
      path[i] = saved;
      return false;
    }
    path[i] = saved;
  }
  if (!IsOwnDirectory(path)) return false;
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  if ((info.st_mode & 077) != 0 && chmod(path, info.st_mode & 0700) != 0) return false;
  return true;
}

bool SavePrivateFile(const char16* path, const void* bytes, uint64 size, bool flushed) {
  const Utf8Path converted(path);
  const char* target = converted.Get();
  if (target[0] == 0) return false;
  char temporary[4200];
  const int length = snprintf(temporary, sizeof(temporary), "%s.%d-%u.tmp", target,
                              static_cast<int>(getpid()),
                              g_temporaryCounter.fetch_add(1, std::memory_order_relaxed));
  if (length < 0 || static_cast<uint64>(length) >= sizeof(temporary)) return false;
  const int descriptor =
      open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  bool saved = WriteAll(descriptor, bytes, size);
  // The bytes are synced before the rename, so the target name can't reach the disk ahead of its
  // contents.
  if (saved && flushed) saved = fsync(descriptor) == 0;
  // close stands first so that it runs even after a failed write; the other order would leak the
  // descriptor.
  saved = close(descriptor) == 0 && saved;
  if (saved) saved = rename(temporary, target) == 0;
  if (!saved) {
    unlink(temporary);
    return false;
  }
  if (flushed) {
    // The rename is the directory's change: it is on the disk once the directory is synced.
    char directory[4200];
    // "/a/f" gives "/a", "/f" gives "/" and a bare "f" gives ".".
    const char* slash = strrchr(target, '/');
    const size_t directoryLength = slash == nullptr ? 0 : static_cast<size_t>(slash - target);
    if (directoryLength == 0) {
      snprintf(directory, sizeof(directory), "%s", slash == nullptr ? "." : "/");
    } else {
      snprintf(directory, sizeof(directory), "%.*s", static_cast<int>(directoryLength), target);
    }
    const int directoryDescriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0) return false;
    saved = fsync(directoryDescriptor) == 0;
    close(directoryDescriptor);
  }
  return saved;
}

bool RemovePrivateFile(const char16* path) {
  const Utf8Path converted(path);
  return unlink(converted.Get()) == 0 || errno == ENOENT;
}

bool MovePrivateFile(const char16* path, const char16* to) {
  const Utf8Path from(path);
  const Utf8Path converted(to);
  if (renameat2(AT_FDCWD, from.Get(), AT_FDCWD, converted.Get(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the flag: a second name made exclusively, then the first dropped.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link fails when the new name exists, which keeps the no-replace rule.
  if (link(from.Get(), converted.Get()) != 0) return false;
  unlink(from.Get());
  return true;
}

bool PrivateFileExists(const char16* path) {
  const Utf8Path converted(path);
  struct stat info;
  return lstat(converted.Get(), &info) == 0;
}

}  // namespace keel
