// The directory visitors the library's own walks use: copying and deleting a tree, collecting
// names by pattern and paths by suffix, collecting directories for a pass-by-pass walk, and
// recursing.
#pragma once

#include "keel/base/read_write_lock.h"
#include "keel/containers/growable_array.h"
#include "keel/platform/file_layer.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Copies each entry to the same place below the destination root. Entry paths must start with
// the source root (both normalised); the rest of the path is put after the destination root.
// A directory is made (or found); a file is copied, removing an existing destination first
// when overwrite is set. A failed copy, or an entry outside the source root, stops the walk.
class CopyTreeVisitor : public EntryVisitor {
 public:
  CopyTreeVisitor(FileLayer* layer, const WideString& sourceRoot, const WideString& destRoot,
                  bool overwrite)
      : layer_(layer), sourceRoot_(sourceRoot), destRoot_(destRoot), overwrite_(overwrite) {}
  bool Visit(const char16* path, bool isDirectory) override;

 private:
  FileLayer* layer_;
  const WideString& sourceRoot_;
  const WideString& destRoot_;
  bool overwrite_;
};

// Removes each entry: a directory after its contents, a file (once more after clearing its
// write protection when the first removal fails). Never stops the walk; keeps the system
// error code of the first removal that failed.
class DeleteTreeVisitor : public EntryVisitor {
 public:
  explicit DeleteTreeVisitor(FileLayer* layer) : layer_(layer) {}
  bool Visit(const char16* path, bool isDirectory) override;

  // 0 while every removal succeeded.
  int32 FirstError() const { return firstError_; }
  void RecordError(int32 code) {
    if (firstError_ == 0) firstError_ = code;
  }

 private:
  FileLayer* layer_;
  int32 firstError_ = 0;
};

// Appends the file-name part of each entry of an accepted kind whose name matches the pattern
// ("*" and "?" wildcards, ASCII case ignored).
class CollectByPatternVisitor : public EntryVisitor {
 public:
  CollectByPatternVisitor(GrowableArray<WideString>* out, const WideString& pattern,
                          bool acceptFiles, bool acceptDirectories)
      : out_(out), pattern_(pattern), acceptFiles_(acceptFiles),
        acceptDirectories_(acceptDirectories) {}
  bool Visit(const char16* path, bool isDirectory) override;

 private:
  GrowableArray<WideString>* out_;
  const WideString& pattern_;
  bool acceptFiles_;
  bool acceptDirectories_;
};

// Appends a copy of each file path that ends with the suffix (exact units; an empty suffix
// takes every file). Skips directories. May be shared by a parallel walk.
class CollectBySuffixVisitor : public EntryVisitor {
 public:
  CollectBySuffixVisitor(GrowableArray<WideString>* out, const char16* suffix);
  bool Visit(const char16* path, bool isDirectory) override;

 private:
  ReadWriteLock lock_;
  GrowableArray<WideString>* out_;
  const char16* suffix_;
  int32 suffixLength_;
};

// Hands each entry to the inner visitor; when that goes on and the entry is a directory,
// appends a copy of its path to the out array. May be shared by a parallel walk when the inner
// visitor allows it.
class CollectDirectoriesVisitor : public EntryVisitor {
 public:
  CollectDirectoriesVisitor(EntryVisitor* inner, GrowableArray<WideString>* out)
      : EntryVisitor(inner->allowsParallelVisits), inner_(inner), out_(out) {}
  bool Visit(const char16* path, bool isDirectory) override;

 private:
  EntryVisitor* inner_;
  ReadWriteLock lock_;
  GrowableArray<WideString>* out_;
};

// Hands each entry to the inner visitor; when that goes on and the entry is a directory,
// walks into it with the outer layer and answers that walk's result.
class RecurseVisitor : public EntryInfoVisitor {
 public:
  RecurseVisitor(FileLayer* outer, EntryInfoVisitor* inner) : outer_(outer), inner_(inner) {}
  bool Visit(const char16* path, const EntryInfo& info) override;

 private:
  FileLayer* outer_;
  EntryInfoVisitor* inner_;
};

}  // namespace keel
