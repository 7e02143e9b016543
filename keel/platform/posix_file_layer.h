// PosixFileLayer: the bottom file layer, which makes the system calls. Paths become UTF-8 only
// here, at the call; names read from directories come back from UTF-8.
#pragma once

#include "keel/platform/file_layer.h"

namespace keel {

// Linux has no share modes: the share flags of the opens are accepted and ignored (another
// process may read, write or remove an open file). Write protection is the owner's write
// permission bit. Paths are passed as spelled: no case folding, no normalising.
//
// Walks report a symbolic link as what it is, never as a directory, so that no walk and no
// tree removal follows one into another tree; the queries on a named path follow links.
// Setting write protection refuses a symbolic link rather than change the file it names.
// A name that is not valid UTF-8 is read with "?" in place of the bad bytes.
class PosixFileLayer final : public FileLayer {
 public:
  const char16* Name() const override { return u"PlatformFile"; }

  using FileLayer::VisitDirectory;
  using FileLayer::VisitDirectoryWithInfo;
  using FileLayer::VisitTree;
  using FileLayer::VisitTreeWithInfo;

  bool HasFile(const char16* path) override;
  int64 FileByteCount(const char16* path) override;
  bool RemoveFile(const char16* path) override;
  bool IsWriteProtected(const char16* path) override;
  // An existing destination makes the rename fail (RENAME_NOREPLACE).
  bool RenameFile(const char16* to, const char16* from) override;
  // rename(2): atomic. The moved file takes the permission bits of the one it replaces.
  bool ReplaceFile(const char16* to, const char16* from) override;
  // Follows the symbolic links at the end of path (a relative link from its own directory),
  // up to the system's limit of links in a row; path itself when it is no link, or when the
  // links loop or name something that cannot be spelt as text.
  WideString SaveTargetPath(const char16* path) override;
  // The same device and inode when both exist (hard links are one file; names differing in
  // case are two), else the normalised texts.
  bool IsSameFile(const char16* pathA, const char16* pathB) override;
  bool SetWriteProtected(const char16* path, bool protect) override;
  int64 ModifiedTime(const char16* path) override;
  void SetModifiedTime(const char16* path, int64 time) override;
  int64 AccessedTime(const char16* path) override;
  // The storage spells names as they are given: the path itself.
  WideString StoredName(const char16* path) override;
  // A directory is not opened.
  FileHandle* OpenForRead(const char16* path, bool shareWrite) override;
  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override;
  // The calling thread's I/O priority (ioprio_set, best effort): 0 low, 3 normal, 5 high.
  // A refusal is ignored.
  void SetAsyncPriorityLevel(int32 level) override;
  // mmap(PROT_READ, MAP_PRIVATE) of the whole file; null for an empty or missing file.
  MappedFileHandle* OpenForMapping(const char16* path) override;
  bool HasDirectory(const char16* path) override;
  bool MakeDirectory(const char16* path) override;
  bool RemoveDirectory(const char16* path) override;
  EntryInfo QueryEntryInfo(const char16* path) override;
  bool VisitDirectory(const char16* dir, EntryVisitor* visitor) override;
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) override;
  // A path that is a symbolic link is removed as a link; the tree it names stays.
  bool RemoveDirectoryTree(const char16* path) override;
  // Refuses to copy a file onto itself (the same device and inode), which would truncate it. A
  // symbolic link to a directory has no bytes to copy: the copy is a link with the same target
  // (replacing a link there), so a tree copy keeps it as a link and never walks through it.
  bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                bool writeShareRead) override;
  // Absolute and normalised, from the current directory.
  WideString ExternalReadPath(const char16* path) override;
  WideString ExternalWritePath(const char16* path) override;
};

// The absolute path as the storage resolves it: the longest leading part that exists with its
// symbolic links, "." and ".." resolved, then the rest as written (normalised). For tests
// of where a path really leads; not a lock against a link made later.
WideString ResolveFilePath(const char16* path);

// The process's platform layer, made on first use and never destroyed.
PosixFileLayer* GetPosixFileLayer();

}  // namespace keel
