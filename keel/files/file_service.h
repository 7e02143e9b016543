// FileService: the library's entry point for whole-file work: files opened as serial streams,
// removal, copies and moves, directories, listings and walks, and path and time queries.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/files/file_open_flags.h"
#include "keel/platform/file_layer.h"
#include "keel/strings/wide_string.h"

namespace keel {

class SerialStream;

// Every operation ends in a FileLayer: the process's chain of layers, or the layer the
// service was made with. Paths are zero-terminated UTF-16 texts with '/' between names.
// Nothing throws: failures answer null, false, -1 or an empty value and are logged on FileLog
// where said. The service keeps no state of its own and may be used from any thread; each
// stream it hands out is used by one thread at a time and deleted by the caller.
//
// A file counts as write-protected when its owner may not write it; the service refuses to
// write, replace or remove such a file unless the call says to override the protection.
class FileService {
 public:
  static constexpr uint32 kMoveRetryMilliseconds = 100;
  static constexpr int32 kMoveRetries = 10;
  static constexpr int64 kReaderBufferRequest = 1024;
  static constexpr int64 kWriterBufferRequest = 4096;
  static constexpr int64 kCopyBufferBytes = 32768;
  // What SecondsSinceModified answers for a missing file.
  static constexpr double kNoFileAge = -1.0;

  // The process-wide service, on the process's chain of layers.
  static FileService* Get();

  // A service on layer (null: the process's chain), pausing moveRetryMilliseconds between the
  // tries of a move.
  constexpr explicit FileService(FileLayer* layer = nullptr,
                                 uint32 moveRetryMilliseconds = kMoveRetryMilliseconds)
      : layer_(layer), moveRetryMilliseconds_(moveRetryMilliseconds) {}

  // A loading stream over the file, or null (with kReadFatalOnFailure a failed open is fatal).
  SerialStream* OpenReader(const char16* path, ReadFlags flags);
  // A saving stream that replaces the file when it closes (appends in place with
  // kWriteAppend), making the file's directory when it is missing; null when the file cannot
  // be opened (fatal with kWriteFatalOnFailure). For a write-protected file the stream is
  // already failed and writes nothing (logged at level 2 unless kWriteQuiet).
  SerialStream* OpenWriter(const char16* path, WriteFlags flags);
  SerialStream* OpenWriterAlternate(const char16* path, WriteFlags flags);

  // Removes a file. A missing file is true unless requireExists; a write-protected one is
  // refused unless evenIfWriteProtected. quiet: no log.
  bool Remove(const char16* path, bool requireExists, bool evenIfWriteProtected, bool quiet);
  // Copies source to dest, making dest's directory. An existing dest is Failed unless replace;
  // the same file on both sides is Failed. With a progress sink the copy runs through the
  // service's streams, may be cancelled, and on failure or cancel during the transfer leaves
  // dest as it was; without one it is the layer's CopyFile. copyAttributes carries the write
  // protection over.
  CopyResult Copy(const char16* dest, const char16* source, bool replace,
                  bool evenIfWriteProtected, bool copyAttributes, CopyProgressSink* progress,
                  ReadFlags readFlags, WriteFlags writeFlags);
  // Moves source to dest, making dest's directory; an existing dest is replaced only with
  // replace. A failed removal of dest is tried once more, a failed move up to kMoveRetries
  // times, after a pause each, unless noRetry. The middle flags are accepted and not used.
  bool Move(const char16* dest, const char16* source, bool replace, bool evenIfWriteProtected,
            bool copyAttributes, bool noRetry);

  // The path, normalised, named from the base directory (the executable's) when it shares a
  // root with the settings directory ($XDG_CONFIG_HOME/keel/): the text a process started
  // elsewhere can join to its base directory to reach the same file. A relative path shares
  // no root and comes back normalised only.
  WideString RebasePath(const char16* path) const;

  bool HasFile(const char16* path) { return Layer()->HasFile(path); }
  bool HasDirectory(const char16* path) { return Layer()->HasDirectory(path); }
  // tree: every missing level.
  bool MakeDirectory(const char16* path, bool tree);
  // tree: with everything in it; otherwise an empty directory. A missing directory is true
  // unless requireExists.
  bool RemoveDirectory(const char16* path, bool requireExists, bool tree);

  // Appends the names (not paths) of the entries of the pattern's directory whose names match
  // its last part (a wildcard pattern, case ignored; "*" and "*.*" take every name).
  void FindFiles(GrowableArray<WideString>* out, const char16* pattern, bool files,
                 bool directories);
  // Appends the names of the files of directory with that extension, given with or without
  // its '.'; an extension holding '*' is a whole name pattern, an empty one takes every file.
  void FindFilesWithExtension(GrowableArray<WideString>* out, const char16* directory,
                              const char16* extension);
  // Appends the paths of the entries matching fileName (as FindFiles) in startDirectory and
  // every directory below it, a directory's own before those below it. clearFirst empties out.
  void FindFilesInTree(GrowableArray<WideString>* out, const char16* startDirectory,
                       const char16* fileName, bool files, bool directories, bool clearFirst);

  // The layer's walks, with a visitor or a function.
  bool VisitDirectory(const char16* dir, EntryVisitor* visitor) {
    return Layer()->VisitDirectory(dir, visitor);
  }
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
    return Layer()->VisitDirectoryWithInfo(dir, visitor);
  }
  bool VisitTree(const char16* dir, EntryVisitor* visitor) {
    return Layer()->VisitTree(dir, visitor);
  }
  bool VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
    return Layer()->VisitTreeWithInfo(dir, visitor);
  }
  bool VisitDirectory(const char16* dir, EntryCallable visit) {
    return Layer()->VisitDirectory(dir, visit);
  }
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoCallable visit) {
    return Layer()->VisitDirectoryWithInfo(dir, visit);
  }
  bool VisitTree(const char16* dir, EntryCallable visit) { return Layer()->VisitTree(dir, visit); }
  bool VisitTreeWithInfo(const char16* dir, EntryInfoCallable visit) {
    return Layer()->VisitTreeWithInfo(dir, visit);
  }

  // Queries, as the layer answers them.
  int64 FileByteCount(const char16* path) { return Layer()->FileByteCount(path); }
  int64 ModifiedTime(const char16* path) { return Layer()->ModifiedTime(path); }
  int64 AccessedTime(const char16* path) { return Layer()->AccessedTime(path); }
  bool IsWriteProtected(const char16* path) { return Layer()->IsWriteProtected(path); }
  WideString StoredName(const char16* path) { return Layer()->StoredName(path); }
  EntryInfo QueryEntryInfo(const char16* path) { return Layer()->QueryEntryInfo(path); }
  WideString ExternalReadPath(const char16* path) { return Layer()->ExternalReadPath(path); }
  WideString ExternalWritePath(const char16* path) { return Layer()->ExternalWritePath(path); }
  void ModifiedTimePair(const char16* pathA, const char16* pathB, int64* timeA, int64* timeB) {
    Layer()->ModifiedTimePair(pathA, pathB, timeA, timeB);
  }
  // False, without asking the layer, when there is no such file.
  bool SetModifiedTime(const char16* path, int64 ticks);
  // Seconds from the file's modification to now (UTC); kNoFileAge for a missing file.
  double SecondsSinceModified(const char16* path);

 private:
  FileLayer* Layer() const;
  // Whether the service must not write or remove the file at path.
  bool RefusesToWrite(const char16* path, bool overrideProtection);
  SerialStream* OpenWriterWithBuffer(const char16* path, WriteFlags flags, int64 bufferRequest);
  CopyResult CopyWithProgress(const char16* dest, const char16* source, bool replace,
                              bool evenIfWriteProtected, CopyProgressSink* progress,
                              ReadFlags readFlags, WriteFlags writeFlags);
  void FindFilesBelow(GrowableArray<WideString>* out, const WideString& directory,
                      const char16* fileName, bool files, bool directories);
  void PauseBeforeRetry() const;

  FileLayer* layer_;
  uint32 moveRetryMilliseconds_;
};

// A sort predicate over paths: whether a was modified after b (by the process-wide service's
// modification times), so that sorting puts the newest file first. Equal times are not before
// each other.
bool CompareStringsByQueriedValueDescending(const WideString& a, const WideString& b);

}  // namespace keel
