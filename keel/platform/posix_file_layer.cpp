/*
 * Carries out the file layer's operations with Linux system calls. A char16 path goes through
 * SystemPath to become UTF-8 for a call, and file times pass through TicksOf on the way out. Open
 * files and mappings are handed out as objects whose destructors release them. Both directory
 * visits run on WalkDirectory, while CopyFile and RemoveDirectoryTree deal with symbolic links
 * themselves and leave the ordinary case to the base FileLayer. The cause of a failure travels in
 * errno, so several methods save or set it again around later calls.
 */
#include "keel/platform/posix_file_layer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keel/base/internal/write_all.h"
#include "keel/base/local_time.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/platform/file_path.h"
#include "keel/platform/internal/lasting_instance.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

// A path in the system's form for the length of one call. A null path is the empty text, which
// every call refuses.
class SystemPath {
 public:
  explicit SystemPath(const char16* path) : converted_(path, UnitsWithTerminator(path)) {}
  // The pointer lasts as long as this object. A temporary SystemPath lives to the end of the full
  // expression, which is long enough for a call it is an argument of; a path used in several
  // statements needs a named one.
  const char* Get() const { return converted_.Data() != nullptr ? converted_.Data() : ""; }

 private:
  // Counts the terminator so that the converted bytes end in a zero too: "a/b" gives 4. A text too
  // long for the count to fit int32 gives 0, just as a null path does.
  static int32 UnitsWithTerminator(const char16* path) {
    if (path == nullptr) return 0;
    const uint64 length = TextLength(path);
    return length < 0x7ffffffe ? static_cast<int32>(length + 1) : 0;
  }
  Utf8ConversionBuffer converted_;
};

bool StatPath(const char16* path, struct stat* info) {
  return stat(SystemPath(path).Get(), info) == 0;
}

// File times come from the file system and from callers: both ends of either range are held,
// never wrapped. A time past what ticks can hold gives the nearest tick count.
int64 TicksOf(const timespec& time) {
  constexpr int64 kEpochSeconds = kUnixEpochTicks / kTicksPerSecond;
  // One second is kept spare at each end, so neither the product nor the added fraction of a
  // second in the last line can leave the range of int64.
  constexpr int64 kMaxSeconds = INT64_MAX / kTicksPerSecond - kEpochSeconds - 1;
  constexpr int64 kMinSeconds = INT64_MIN / kTicksPerSecond - kEpochSeconds + 1;
  const int64 seconds = static_cast<int64>(time.tv_sec);
  if (seconds > kMaxSeconds) return INT64_MAX;
  if (seconds < kMinSeconds) return INT64_MIN;
  // A tick is 100 nanoseconds: a tv_nsec of 500000000 adds 5000000 ticks.
  return (kEpochSeconds + seconds) * kTicksPerSecond + time.tv_nsec / 100;
}

timespec TimespecOf(int64 ticks) {
  // Whole seconds first: the epoch is a whole number of seconds, so nothing can overflow.
  int64 seconds = ticks / kTicksPerSecond;
  int64 rest = ticks % kTicksPerSecond;
  // Division truncates toward zero, so negative ticks leave a negative rest, which tv_nsec may not
  // hold. A second is borrowed: -1 tick becomes second -1 with a rest of 9999999, which is
  // 999999900 nanoseconds.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  timespec time;
  time.tv_sec = static_cast<time_t>(seconds - kUnixEpochTicks / kTicksPerSecond);
  time.tv_nsec = static_cast<long>(rest * 100);
  return time;
}

EntryInfo InfoOf(const struct stat& info, bool isLink) {
  EntryInfo entry;
  entry.flags = kEntryExists;
  const bool isDirectory = S_ISDIR(info.st_mode);
  if (isDirectory && !isLink) entry.flags |= kEntryIsDirectory;
  if ((info.st_mode & S_IWUSR) == 0) entry.flags |= kEntryIsWriteProtected;
  // Directories and links keep the entry's default count, since their st_size is not the length of
  // a file's content.
  if (!isDirectory && !S_ISLNK(info.st_mode)) entry.byteCount = static_cast<int64>(info.st_size);
  entry.modifiedTime = TicksOf(info.st_mtim);
  entry.accessedTime = TicksOf(info.st_atim);
  return entry;
}

// UTF-8 bytes as UTF-16 text appended to out.
void AppendUtf8(WideString* out, const char* bytes, int32 byteCount) {
  const uint8* source = reinterpret_cast<const uint8*>(bytes);
  int32 units = 0;
  // The first pass only counts units, so that the buffer can be sized before the second pass
  // writes them.
  Utf8ToUtf16Length(&units, 0x7fffffff, source, byteCount);
  GrowableArray<char16, 256> buffer;
  buffer.AppendUnset(units);
  char16* cursor = buffer.Data();
  Utf8ToUtf16(&cursor, units, source, byteCount);
  out->AppendUnits(buffer.Data(), static_cast<int32>(cursor - buffer.Data()));
}

// Owns the descriptor and closes it when destroyed. The position is the kernel's own file offset,
// shared by reads, writes and seeks; no copy of it or of any data is held here.
class PosixFileHandle final : public FileHandle {
 public:
  explicit PosixFileHandle(int descriptor) : descriptor_(descriptor) {}
  ~PosixFileHandle() override { close(descriptor_); }

  int64 Tell() override { return lseek(descriptor_, 0, SEEK_CUR); }
  bool Seek(int64 position) override {
    return position >= 0 && lseek(descriptor_, position, SEEK_SET) >= 0;
  }
  bool SeekFromEnd(int64 offset) override { return lseek(descriptor_, offset, SEEK_END) >= 0; }
  bool Read(void* destination, int64 bytes) override {
    if (bytes < 0) return false;
    uint8* at = static_cast<uint8*>(destination);
    while (bytes > 0) {
      // Linux moves a little under 2 GiB in one call at most and may return less than asked, so
      // the loop goes on until all bytes are in; 3 GiB take at least three calls. When the read
      // fails part way, the bytes already read stay in destination and the offset has moved.
      const ssize_t got = read(descriptor_, at, static_cast<size_t>(std::min<int64>(bytes, 1 << 30)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the end of the file before all the bytes
      at += got;
      bytes -= got;
    }
    return true;
  }
  bool Write(const void* source, int64 bytes) override {
    return bytes >= 0 && WriteAll(descriptor_, source, static_cast<uint64>(bytes));
  }
  // Writes go straight to the descriptor with no buffer in this class, so only a full flush has
  // work to do: fsync waits until the data is on the storage device.
  bool Flush(bool fullFlush) override { return !fullFlush || fsync(descriptor_) == 0; }
  // Growing fills the new part with zeros. The file offset stays where it was, even when the file
  // now ends before it.
  bool Resize(int64 newSize) override {
    return newSize >= 0 && ftruncate(descriptor_, newSize) == 0;
  }
  int64 Size() override {
    struct stat info;
    return fstat(descriptor_, &info) == 0 ? static_cast<int64>(info.st_size) : -1;
  }

 private:
  int descriptor_;
};

// Takes over the descriptor: from here on the handle closes it.
FileHandle* HandleFor(int descriptor) {
  if (descriptor < 0) return nullptr;
  FileHandle* handle = new PosixFileHandle(descriptor);
  if (handle == nullptr) close(descriptor);
  return handle;
}

// Walks the entries of dir, "." and ".." left out; visit (path, directory stream, entry)
// answers whether to go on. False when the directory cannot be read or visit stopped.
template <class Visit>
bool WalkDirectory(const char16* dir, const Visit& visit) {
  DIR* stream = opendir(SystemPath(dir).Get());
  if (stream == nullptr) return false;
  WideString path(dir);
  if (path.Len() > 0 && path.Chars()[path.Len() - 1] != u'/') path.AppendChar(u'/');
  // Each name is written over the last one behind this length: "/a" becomes "/a/", so the length
  // is 3. The text passed to visit is therefore good only until visit returns.
  const int32 baseLength = path.Len();
  bool goOn = true;
  while (goOn) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared in each round because visit may have left a value in it.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      goOn = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    path.LeftInPlace(baseLength, false);
    AppendUtf8(&path, name, static_cast<int32>(strlen(name)));
    goOn = visit(path.Chars(), stream, entry);
  }
  // closedir may change errno, and the caller should see the cause of a failed read or visit.
  const int error = errno;
  closedir(stream);
  errno = error;
  return goOn;
}

// The target of the link at from (whose lstat is given), as the link spells it.
bool ReadLinkTarget(const char* from, const struct stat& link, std::string* target) {
  // One byte more than the measured length, because readlink cuts a long target without saying so:
  // only a result shorter than the buffer is known to be whole. A 10-byte target gets 11 bytes.
  // Some links, such as those in /proc, report size 0 and start with 256.
  target->assign(static_cast<size_t>(link.st_size > 0 ? link.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t length = readlink(from, target->data(), target->size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < target->size()) {
      target->resize(static_cast<size_t>(length));
      return true;
    }
    target->resize(target->size() * 2);  // the link changed since it was measured
  }
}

// Makes a symbolic link at to with the target of the link at from (whose lstat is given); a
// link already at to is replaced, anything else there is left and fails the copy (EEXIST).
bool CopyLink(const char16* to, const char* from, const struct stat& link) {
  std::string target;
  // The target is read before anything at the destination is removed, so a source that cannot be
  // read leaves the old link in place.
  if (!ReadLinkTarget(from, link, &target)) return false;
  const SystemPath destination(to);
  struct stat existing;
  if (lstat(destination.Get(), &existing) == 0 && S_ISLNK(existing.st_mode) &&
      unlink(destination.Get()) != 0) {
    return false;
  }
  return symlink(target.c_str(), destination.Get()) == 0;
}

}  // namespace

// stat follows links, so a link whose target is missing is no file. Whatever exists and is not a
// directory counts, devices and pipes included.
bool PosixFileLayer::HasFile(const char16* path) {
  struct stat info;
  return StatPath(path, &info) && !S_ISDIR(info.st_mode);
}

int64 PosixFileLayer::FileByteCount(const char16* path) {
  struct stat info;
  if (!StatPath(path, &info) || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int64>(info.st_size);
}

bool PosixFileLayer::RemoveFile(const char16* path) { return unlink(SystemPath(path).Get()) == 0; }

bool PosixFileLayer::IsWriteProtected(const char16* path) {
  struct stat info;
  return StatPath(path, &info) && (info.st_mode & S_IWUSR) == 0;
}

bool PosixFileLayer::RenameFile(const char16* to, const char16* from) {
  const SystemPath source(from);
  const SystemPath destination(to);
  // The kernel tests for the destination and renames in one step, so no file made in between can
  // be overwritten.
  if (renameat2(AT_FDCWD, source.Get(), AT_FDCWD, destination.Get(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EINVAL comes from a file system that lacks the flag, ENOSYS from a kernel that lacks the call.
  // Other errors are the real result of the rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: test first, then rename (a window remains).
  struct stat info;
  // lstat, so that a link with a missing target also counts as an existing destination. The error
  // set is the one renameat2 gives.
  if (lstat(destination.Get(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(source.Get(), destination.Get()) == 0;
}

bool PosixFileLayer::ReplaceFile(const char16* to, const char16* from) {
  const SystemPath source(from);
  const SystemPath destination(to);
  struct stat old;
  // The permissions are set before the rename, so the new file never stands at the destination
  // with other bits, and a refused chmod leaves the old file untouched. The mask drops the file
  // type from st_mode.
  if (stat(destination.Get(), &old) == 0 && S_ISREG(old.st_mode) &&
      chmod(source.Get(), old.st_mode & 07777) != 0) {
    return false;
  }
  return rename(source.Get(), destination.Get()) == 0;
}

WideString PosixFileLayer::SaveTargetPath(const char16* path) {
  // The system's own limit of links followed in a row (SYMLOOP_MAX on Linux).
  constexpr int32 kMaxLinksInARow = 40;
  // Kept as bytes during the walk, because a link's target need not be valid UTF-8.
  std::string current(SystemPath(path).Get());
  std::string target;
  bool followed = false;
  for (int32 link = 0;; ++link) {
    struct stat info;
    // A missing name ends the walk as well as a plain file does, so a link to a file not yet made
    // gives that file's path.
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (link == kMaxLinksInARow || !ReadLinkTarget(current.c_str(), info, &target) || target.empty()) {
      return WideString(path);
    }
    // A relative target starts at the directory of the link: "/a/link" pointing to "b/file"
    // becomes "/a/b/file". The result may be a link again and goes through the next round.
    if (target[0] != '/') {
      const size_t slash = current.rfind('/');
      target.insert(0, slash == std::string::npos ? std::string() : current.substr(0, slash + 1));
    }
    current.swap(target);
    followed = true;
  }
  if (!followed) return WideString(path);
  WideString resolved;
  AppendUtf8(&resolved, current.data(), static_cast<int32>(current.size()));
  // A name that is no UTF-8 cannot be given back as text: the save goes to path as before.
  if (std::strcmp(SystemPath(resolved.Chars()).Get(), current.c_str()) != 0) return WideString(path);
  return resolved;
}

bool PosixFileLayer::IsSameFile(const char16* pathA, const char16* pathB) {
  struct stat a;
  struct stat b;
  if (StatPath(pathA, &a) && StatPath(pathB, &b)) {
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return FileLayer::IsSameFile(pathA, pathB);
}

bool PosixFileLayer::SetWriteProtected(const char16* path, bool protect) {
  const SystemPath systemPath(path);
  struct stat info;
  if (lstat(systemPath.Get(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    errno = EPERM;
    return false;
  }
  mode_t mode = info.st_mode & 07777;
  // Protecting clears the write bits of owner, group and others, while lifting it gives back the
  // owner's alone: 0664 becomes 0444 and then 0644.
  mode = protect ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(systemPath.Get(), mode) == 0;
}

int64 PosixFileLayer::ModifiedTime(const char16* path) {
  struct stat info;
  return StatPath(path, &info) ? TicksOf(info.st_mtim) : kNoFileTime;
}

void PosixFileLayer::SetModifiedTime(const char16* path, int64 time) {
  timespec times[2];
  times[0].tv_sec = 0;
  // The first entry is the access time, which is left as it is; the second is the modification
  // time.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = TimespecOf(time);
  utimensat(AT_FDCWD, SystemPath(path).Get(), times, 0);
}

int64 PosixFileLayer::AccessedTime(const char16* path) {
  struct stat info;
  return StatPath(path, &info) ? TicksOf(info.st_atim) : kNoFileTime;
}

WideString PosixFileLayer::StoredName(const char16* path) { return WideString(path); }

FileHandle* PosixFileLayer::OpenForRead(const char16* path, bool /*shareWrite*/) {
  const int descriptor = open(SystemPath(path).Get(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info;
  // open accepts a directory for reading, so it has to be found and refused here.
  if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return nullptr;
  }
  return HandleFor(descriptor);
}

void PosixFileLayer::SetAsyncPriorityLevel(int32 level) {
  // The best-effort class, whose data runs from 0 (first) to 7 (last).
  constexpr int kClassShift = 13, kBestEffort = 2, kWhoProcess = 1;
  // Levels 5 and up give 0, levels 3 and 4 give 4, and lower ones 7.
  const int data = level >= 5 ? 0 : (level >= 3 ? 4 : 7);
  // The C library has no wrapper for this call. Id 0 means the calling thread, and the class sits
  // above the data bits: level 3 passes 2 << 13 | 4, which is 16388.
  syscall(SYS_ioprio_set, kWhoProcess, 0, (kBestEffort << kClassShift) | data);
}

namespace {

// Owns the mapping. The size is kept because munmap needs it, and the pointer from Data is good
// only until the handle is destroyed.
class PosixMappedFile final : public MappedFileHandle {
 public:
  PosixMappedFile(void* data, int64 size) : data_(data), size_(size) {}
  ~PosixMappedFile() override { munmap(data_, static_cast<size_t>(size_)); }
  const uint8* Data() const override { return static_cast<const uint8*>(data_); }
  int64 Size() const override { return size_; }

 private:
  void* data_;
  int64 size_;
};

}  // namespace

MappedFileHandle* PosixFileLayer::OpenForMapping(const char16* path) {
  const int descriptor = open(SystemPath(path).Get(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info;
  void* data = MAP_FAILED;
  // mmap refuses a length of 0, so empty files are left out here. For each case that is not
  // mapped, data stays MAP_FAILED and the single test below covers them all.
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
  }
  close(descriptor);  // the mapping keeps the file
  if (data == MAP_FAILED) return nullptr;
  return new PosixMappedFile(data, static_cast<int64>(info.st_size));
}

FileHandle* PosixFileLayer::OpenForWrite(const char16* path, bool append, bool /*shareRead*/) {
  // O_APPEND is not used: the offset is moved to the end once, below, so a later Seek on the
  // handle can still choose where to write. The process's umask narrows the mode 0666 of a new
  // file.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC);
  const int descriptor = open(SystemPath(path).Get(), flags, 0666);
  if (descriptor < 0) return nullptr;
  if (append && lseek(descriptor, 0, SEEK_END) < 0) {
    close(descriptor);
    return nullptr;
  }
  return HandleFor(descriptor);
}

bool PosixFileLayer::HasDirectory(const char16* path) {
  struct stat info;
  return StatPath(path, &info) && S_ISDIR(info.st_mode);
}

bool PosixFileLayer::MakeDirectory(const char16* path) {
  const SystemPath systemPath(path);
  if (mkdir(systemPath.Get(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info;
  // A directory already there is a success, also through a link. If it is something else, errno is
  // set back to EEXIST because stat may have changed it.
  if (stat(systemPath.Get(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  errno = EEXIST;
  return false;
}

bool PosixFileLayer::RemoveDirectory(const char16* path) {
  return rmdir(SystemPath(path).Get()) == 0;
}

EntryInfo PosixFileLayer::QueryEntryInfo(const char16* path) {
  struct stat info;
  return StatPath(path, &info) ? InfoOf(info, false) : EntryInfo();
}

bool PosixFileLayer::VisitDirectory(const char16* dir, EntryVisitor* visitor) {
  return WalkDirectory(dir, [visitor](const char16* path, DIR* stream, const dirent* entry) {
    bool isDirectory = entry->d_type == DT_DIR;
    // Not every file system fills in the type of an entry; those that don't cost one more call. It
    // does not follow links, so a link to a directory is reported as no directory, just as its
    // d_type would say.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      isDirectory = fstatat(dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(info.st_mode);
    }
    return visitor->Visit(path, isDirectory);
  });
}

bool PosixFileLayer::VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
  return WalkDirectory(dir, [visitor](const char16* path, DIR* stream, const dirent* entry) {
    struct stat info;
    // An entry removed since the directory was read is left out.
    if (fstatat(dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
    const bool isLink = S_ISLNK(info.st_mode);
    // A link to a file tells the file's size and times; any other link tells its own.
    struct stat target;
    if (isLink && fstatat(dirfd(stream), entry->d_name, &target, 0) == 0 &&
        !S_ISDIR(target.st_mode)) {
      info = target;
    }
    return visitor->Visit(path, InfoOf(info, isLink));
  });
}

bool PosixFileLayer::RemoveDirectoryTree(const char16* path) {
  struct stat info;
  if (lstat(SystemPath(path).Get(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (RemoveFile(path)) return true;
    // HasDirectory makes a system call of its own, so the error of the failed removal is kept for
    // the caller.
    const int error = errno;
    if (!HasDirectory(path)) return true;
    errno = error;
    return false;
  }
  return FileLayer::RemoveDirectoryTree(path);
}

bool PosixFileLayer::CopyFile(const char16* to, const char16* from, bool readShareWrite,
                              bool writeShareRead) {
  const SystemPath source(from);
  struct stat link;
  struct stat target;
  // Only a link that leads to a directory is copied as a link. A link to a file goes on to the
  // base copy, and so does one whose target is missing.
  if (lstat(source.Get(), &link) == 0 && S_ISLNK(link.st_mode) &&
      stat(source.Get(), &target) == 0 && S_ISDIR(target.st_mode)) {
    return CopyLink(to, source.Get(), link);
  }
  if (IsSameFile(to, from)) {
    errno = EINVAL;
    return false;
  }
  return FileLayer::CopyFile(to, from, readShareWrite, writeShareRead);
}

WideString PosixFileLayer::ExternalReadPath(const char16* path) {
  // An absolute path is only normalised. A relative one is put behind the current directory:
  // "logs/a.txt" in /srv gives "/srv/logs/a.txt". A null path gives the current directory itself.
  if (path != nullptr && path[0] == u'/') return NormalizeFilePath(path);
  WideString absolute;
  char directory[4096];
  if (getcwd(directory, sizeof(directory)) != nullptr) {
    AppendUtf8(&absolute, directory, static_cast<int32>(strlen(directory)));
    absolute.AppendChar(u'/');
  }
  if (path != nullptr) absolute.AppendUnits(path, static_cast<int32>(TextLength(path)));
  return NormalizeFilePath(absolute.Chars());
}

WideString PosixFileLayer::ExternalWritePath(const char16* path) { return ExternalReadPath(path); }

WideString ResolveFilePath(const char16* path) {
  WideString rest;
  WideString existing = GetPosixFileLayer()->ExternalReadPath(path);
  // Up from the whole path to the first part that exists (the root always does).
  for (;;) {
    // realpath fails while any part is missing, so each round moves the last name from existing to
    // the front of rest. If /data/link leads to /mnt/d and holds no "new", then "/data/link/new/x"
    // builds the rest "x", then "new/x", and ends as "/mnt/d/new/x".
    char* resolved = realpath(SystemPath(existing.Chars()).Get(), nullptr);
    if (resolved != nullptr) {
      WideString out;
      AppendUtf8(&out, resolved, static_cast<int32>(strlen(resolved)));
      // Given a null buffer, realpath allocates its result with malloc, and the caller has to free
      // it.
      free(resolved);
      if (!rest.IsEmpty()) out.AppendPath(rest.Chars());
      return NormalizeFilePath(out.Chars());
    }
    if (existing.Len() <= 1) return existing;
    WideString name(PathFileNamePart(existing.Chars()));
    if (!rest.IsEmpty()) name.AppendPath(rest.Chars());
    rest = static_cast<WideString&&>(name);
    existing = PathDirectoryPart(existing.Chars());
  }
}

PosixFileLayer* GetPosixFileLayer() { return LastingInstance<PosixFileLayer>(); }

}  // namespace keel
