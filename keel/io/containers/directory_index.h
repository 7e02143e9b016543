// DirectoryIndex: the tree of directories and files, relative to a mount point, that an
// indexed container carries; its builder, its serialised form and the walks over it.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/io/codec/aes256.h"
#include "keel/io/containers/operation_status.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

class SerialStream;

// Every index is -1 for "none". Chains hold the newest element first.
struct DirectoryEntry {
  int32 name;  // into strings; -1 for the root
  int32 firstChild;
  int32 nextSibling;
  int32 firstFile;
};

struct FileEntry {
  int32 name;
  int32 nextFile;
  int32 userData;  // the file's table-of-contents entry index
};

struct DirectoryIndex {
  // Loaded counts above these are refused (16 MB of entries each).
  static constexpr int32 kMaxLoadedDirectories = 0x100000;
  static constexpr int32 kMaxLoadedFiles = 0x155555;

  WideString mountPoint;  // ends with '/' unless empty
  GrowableArray<DirectoryEntry> directories;  // 0 is the root
  GrowableArray<FileEntry> files;
  GrowableArray<WideString> strings;

  // Both directions. A load takes its counts as hostile: a negative count, one above the
  // limits or the bytes left, a link outside the arrays, or links that do not form one tree
  // from the root (an entry reached twice, as in a cycle, or never) fail the stream and leave
  // the index empty.
  void Serialize(SerialStream& stream);

  // The walks: -1 (or an empty name) for index -1 or an index without directories; any other
  // index outside its array is a checked error.
  int32 GetFirstChild(int32 directory) const;
  int32 GetNextDirectory(int32 directory) const;
  int32 GetFirstFile(int32 directory) const;
  int32 GetNextFile(int32 file) const;
  int32 GetFileUserData(int32 file) const;
  WideString GetFileName(int32 file) const;
  WideString GetDirectoryName(int32 directory) const;
  // The child of parent whose name index is nameIndex, -1 when none.
  int32 FindChildDirectory(int32 nameIndex, int32 parent) const;

 private:
  bool LinksAreInRange() const;
  bool LinksFormTree() const;
};

// Strings found and added without regard to case, each kept with its first spelling.
class KeyedStringTable {
 public:
  int32 FindOrAddIndex(const char16* text, int32 length);

  GrowableArray<WideString> strings;

 private:
  HashMap<WideString, int32, WideStringNoCaseRules> indices_;
};

class DirectoryIndexBuilder {
 public:
  // The root directory is entry 0.
  explicit DirectoryIndexBuilder(WideString mountPoint = WideString());

  // The child of parent with that name, made (as parent's first child) when missing. A parent
  // outside the array is a checked error.
  int32 FindOrAddChildDirectory(const char16* name, int32 length, int32 parent);
  // Drops the mount point's length from the path, makes its directories and adds the file
  // (user data 0) as its directory's first file; returns the file's index.
  int32 AddFile(const WideString& path);
  int32 AddFileToDirectory(const char16* name, int32 length, int32 directory);

  WideString mountPoint;
  GrowableArray<DirectoryEntry> directories;
  GrowableArray<FileEntry> files;
  KeyedStringTable strings;
};

// The serialised index, padded to whole AES blocks with its own leading bytes and encrypted
// when the key is valid.
void SerializeDirectoryIndex(DirectoryIndexBuilder&& builder, GrowableArray<uint8>& out,
                             const AesKey& key);
// Decrypts the bytes in place when the key is valid, then loads them. Empty bytes give code 1;
// bytes that do not load give code 9 (Corrupt).
OperationStatus* ReadDirectoryIndex(DirectoryIndex* index, OperationStatus* out,
                                    GrowableArray<uint8>& bytes, const AesKey& key);

// The longest directory, ending in '/', that every path lies in (compared without case, the
// spelling of the deepest path kept); empty when they share none.
// The component a path without a directory part leaves behind in SplitLastPathComponent.
inline constexpr const char16* kDefaultPathComponent = u".";

// Also met as SplitDirectoryAndFileName. Cuts the last '/'-separated component off path into
// out (one trailing '/' is dropped first; the directory keeps its '/'). A path without a '/'
// moves whole into out and path becomes kDefaultPathComponent. False, with out empty, for an
// empty path and for "/".
bool SplitLastPathComponent(WideString& path, WideString& out);

WideString* CommonDirectoryPrefix(WideString* out, const GrowableArray<WideString>& paths);

}  // namespace keel
