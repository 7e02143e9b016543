// FileLayer: the interface every file operation of the library goes through, with the open
// file (FileHandle), the directory-walk callbacks and the record a query or a walk delivers.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/callbacks/callable_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Bits of EntryInfo::flags.
inline constexpr uint8 kEntryIsDirectory = 1;
inline constexpr uint8 kEntryIsWriteProtected = 2;
inline constexpr uint8 kEntryExists = 4;

// The time a query answers when the path has none (a missing file): 0001-01-01 00:00:00.
inline constexpr int64 kNoFileTime = 0;

// What a query or a walk knows of one entry. A missing path gives the defaults.
struct EntryInfo {
  int64 byteCount = -1;  // -1 when unknown: directories, symbolic links to them, missing paths
  int64 modifiedTime = kNoFileTime;  // date-time ticks, UTC
  int64 accessedTime = kNoFileTime;
  uint8 flags = 0;

  bool IsDirectory() const { return (flags & kEntryIsDirectory) != 0; }
  bool Exists() const { return (flags & kEntryExists) != 0; }
};

// Called once per entry of a walk; false stops the walk. A visitor that allows parallel visits
// may be called from several threads at once and guards its own state.
class EntryVisitor {
 public:
  explicit EntryVisitor(bool allowParallelVisits = false)
      : allowsParallelVisits(allowParallelVisits) {}
  virtual ~EntryVisitor() = default;
  virtual bool Visit(const char16* path, bool isDirectory) = 0;

  bool allowsParallelVisits;
};

class EntryInfoVisitor {
 public:
  virtual ~EntryInfoVisitor() = default;
  virtual bool Visit(const char16* path, const EntryInfo& info) = 0;
};

// The function forms of the visitors: called like Visit, from one thread at a time.
using EntryCallable = CallableRef<bool(const char16* path, bool isDirectory)>;
using EntryInfoCallable = CallableRef<bool(const char16* path, const EntryInfo& info)>;

// An open file, owned by whoever opened it and closed by deleting it. Used by one thread at a
// time. Failures answer false or -1.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  virtual int64 Tell() = 0;
  // Absolute; a negative position fails.
  virtual bool Seek(int64 position) = 0;
  // Relative to the end (offset 0 is the end; negative offsets move back).
  virtual bool SeekFromEnd(int64 offset) = 0;
  // Exactly bytes bytes, else false (also at the end of the file); 0 bytes is true.
  virtual bool Read(void* destination, int64 bytes) = 0;
  virtual bool Write(const void* source, int64 bytes) = 0;
  // fullFlush also asks the storage to keep the data (fsync).
  virtual bool Flush(bool fullFlush) = 0;
  virtual bool Resize(int64 newSize) = 0;
  // By default through the position: the end's, then back where it was; -1 when a seek
  // fails.
  virtual int64 Size();
};

class AsyncFileRequest;
class FileLayer;

// Called once when a request's data is ready: (failed, the request).
using AsyncFileCompletion = BoundFunction<void(bool failed, AsyncFileRequest* request)>;

// One file read asynchronously: it hands out size queries and reads of byte ranges, already
// started. The requests and the handles behind them belong to the asynchronous input/output
// code; the file layer hands the handles out, and a wrapper layer may wrap them.
class AsyncReadHandle {
 public:
  // The flag of a read that fetches data ahead of its use (it is no use of the file of its
  // own): the handle keeps it, and later reads of the bytes it covers copy them from it.
  static constexpr int32 kPrecacheRead = 0x100;

  virtual ~AsyncReadHandle() = default;
  virtual AsyncFileRequest* CreateSizeRequest(AsyncFileCompletion&& completion) = 0;
  // A read of size bytes at offset into userBuffer, or into a buffer of the request's own when
  // that is null.
  virtual AsyncFileRequest* CreateReadRequest(int64 offset, int64 size, int32 priorityAndFlags,
                                              AsyncFileCompletion&& completion,
                                              uint8* userBuffer) = 0;
};

// Makes the asynchronous read handle of a file of a layer that has no handles of its own (see
// FileLayer::OpenForAsyncRead); null when the layer has no such file. The asynchronous
// input/output code, on a floor above, installs it when the library loads.
using AsyncReadHandleFactory = AsyncReadHandle* (*)(FileLayer* layer, const char16* path);
void SetAsyncReadHandleFactory(AsyncReadHandleFactory factory);

// A whole file mapped for reading, for the asynchronous input/output code too; unmapped when
// deleted.
class MappedFileHandle {
 public:
  virtual ~MappedFileHandle() = default;
  virtual const uint8* Data() const = 0;
  virtual int64 Size() const = 0;
};

// Paths are zero-terminated UTF-16 texts, with '/' between names; a path is taken as it is
// spelled (the composite operations normalise theirs first). Times are date-time ticks (UTC
// unless the name says local). Nothing throws: failures answer null, false, -1 or an empty
// value, and leave the system's error code as the last error (LastSystemError).
//
// Layers stack: a wrapper layer holds a lower layer and hands it whatever it does not change.
// The composite operations (trees, copies, extension searches, the recursive walks) have
// defaults here built on the primitive ones; a layer may replace them.
class FileLayer {
 public:
  FileLayer() = default;
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;
  virtual ~FileLayer() = default;

  // Building the chain. The chain builder asks a candidate ShouldUse with the layer it would
  // sit on and the command line (null when not set), then Initialize, then links it.
  virtual bool ShouldUse(FileLayer* inner, const char16* commandLine);
  virtual bool Initialize(FileLayer* inner, const char16* commandLine);
  // Once on every layer of a finished chain, from the top down.
  virtual void OnChainBuilt() {}
  // When a layer becomes the top because the one above it left the chain.
  virtual void OnBecameTop() {}
  // The periodic call ForEachLayerManagementCall makes on every layer.
  virtual void Tick() {}
  // The layer below, null for the bottom layer. Only wrappers have one to set.
  virtual FileLayer* LowerLayer() const { return nullptr; }
  virtual void SetLowerLayer(FileLayer* layer);
  // The layer's fixed name.
  virtual const char16* Name() const = 0;

  // A file (not a directory) exists.
  virtual bool HasFile(const char16* path) = 0;
  // -1 when there is no such file.
  virtual int64 FileByteCount(const char16* path) = 0;
  virtual bool RemoveFile(const char16* path) = 0;
  virtual bool IsWriteProtected(const char16* path) = 0;
  // Moves a file, destination first. An existing destination is never replaced.
  virtual bool RenameFile(const char16* to, const char16* from) = 0;
  // Moves a file over an existing one, destination first, so that the destination holds
  // either its old or its new bytes at every moment; it keeps the old file's permissions.
  // The default removes the destination, then renames (with a window in between).
  virtual bool ReplaceFile(const char16* to, const char16* from);
  // The file a save of path replaces: path itself, or, when path is a symbolic link, the file
  // it leads to, so that the save reaches that file and the link stays. The default is path.
  virtual WideString SaveTargetPath(const char16* path);
  // Whether the two paths name the same file. The default compares the normalised texts
  // exactly; a layer that can tell stored files apart compares them when both exist.
  virtual bool IsSameFile(const char16* pathA, const char16* pathB);
  virtual bool SetWriteProtected(const char16* path, bool protect) = 0;
  // kNoFileTime when the path has none.
  virtual int64 ModifiedTime(const char16* path) = 0;
  virtual void SetModifiedTime(const char16* path, int64 time) = 0;
  virtual int64 AccessedTime(const char16* path) = 0;
  // The name as the storage spells it.
  virtual WideString StoredName(const char16* path) = 0;
  // Null on failure. The share flags say what others may do with the file meanwhile.
  virtual FileHandle* OpenForRead(const char16* path, bool shareWrite) = 0;
  // A second read-open with the contract of OpenForRead.
  virtual FileHandle* OpenForReadAlternate(const char16* path, bool shareWrite);
  // Creates the file, or truncates it unless append (then the position is its end).
  virtual FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) = 0;
  virtual bool HasDirectory(const char16* path) = 0;
  // One level; true also when the directory exists already.
  virtual bool MakeDirectory(const char16* path) = 0;
  // An empty directory.
  virtual bool RemoveDirectory(const char16* path) = 0;
  virtual EntryInfo QueryEntryInfo(const char16* path) = 0;
  // The entries of one directory, as dir + '/' + name, in the storage's order. False when the
  // visitor stopped the walk or the directory could not be read.
  virtual bool VisitDirectory(const char16* dir, EntryVisitor* visitor) = 0;
  virtual bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) = 0;
  // By default the installed factory's handle, which reads through this layer's own opens;
  // null without a factory or when there is no such file. Wrappers hand it to their lower
  // layer, so that the handles of a chain read from its bottom.
  virtual AsyncReadHandle* OpenForAsyncRead(const char16* path);
  // The read dispatcher's priority level, given when its configured level changes.
  virtual void SetAsyncPriorityLevel(int32 level);
  virtual MappedFileHandle* OpenForMapping(const char16* path);
  // Asks the lower layer when there is one, else ModifiedTime once per path.
  virtual void ModifiedTimePair(const char16* pathA, const char16* pathB, int64* timeA,
                                int64* timeB);
  // ModifiedTime plus the current difference between local time and UTC.
  virtual int64 ModifiedTimeLocal(const char16* path);
  // Every entry below dir, directory by directory, pass by pass: each pass visits the
  // directories the previous one found. A false answer ends the walk after the current pass.
  virtual bool VisitTree(const char16* dir, EntryVisitor* visitor);
  // Depth first: a directory's entries right after the directory itself.
  virtual bool VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor);
  // Appends the paths of the files in dir (in the tree below dir) whose last units are exactly
  // extension; a null or empty extension takes every file.
  virtual void FindFilesWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                      const char16* extension);
  virtual void FindFilesInTreeWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                            const char16* extension);
  // Removes the directory and everything in it (a symbolic link inside is removed as a link).
  // True when the directory no longer exists; otherwise the first error met is the last error.
  virtual bool RemoveDirectoryTree(const char16* path);
  // Makes every missing level; true also when the directory exists already. On failure the
  // error of the failed creation is the last error.
  virtual bool MakeDirectoryTree(const char16* path);
  // Copies the bytes in chunks of up to kCopyChunkBytes through one buffer.
  virtual bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                        bool writeShareRead);
  // Copies every directory and file below sourceDir to the same place below destDir, which
  // is made when missing. overwrite removes an existing destination file before its copy (so
  // that a write-protected one is replaced too). A failed copy stops the walk. Fails, making
  // nothing, when the source is missing or the destination is the source or lies inside it.
  virtual bool CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite);
  // The four walks with a function in place of the visitor: they run the visitor forms above,
  // so a layer that replaces those sees these walks too. A class that replaces a visitor form
  // brings these back into its scope with a using-declaration.
  bool VisitDirectory(const char16* dir, EntryCallable visit);
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoCallable visit);
  bool VisitTree(const char16* dir, EntryCallable visit);
  bool VisitTreeWithInfo(const char16* dir, EntryInfoCallable visit);
  // The path as another program must be given it for reading (for writing): absolute.
  virtual WideString ExternalReadPath(const char16* path) = 0;
  virtual WideString ExternalWritePath(const char16* path) = 0;

  static constexpr int64 kCopyChunkBytes = 1048576;
};

}  // namespace keel
