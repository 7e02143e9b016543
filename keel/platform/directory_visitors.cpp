/*
 * Turns the callbacks of a directory walk into file operations or list entries. The walk calls
 * Visit once per entry and goes on only while the answer is true. Copying and deleting act through
 * the layer they were given, collecting appends to the caller's array, and the last two wrap
 * another visitor and look at its answer first. Deleting and recursing start a further walk from
 * inside Visit, so their calls nest once per directory level.
 */
#include "keel/platform/directory_visitors.h"

#include "keel/base/check.h"
#include "keel/base/internal/file_name_part.h"
#include "keel/base/last_system_error.h"
#include "keel/base/text_functions.h"
#include "keel/platform/file_path.h"

namespace keel {

bool CopyTreeVisitor::Visit(const char16* path, bool isDirectory) {
  const int32 below = PathPartBelowRoot(path, sourceRoot_.Chars());
  if (below < 0) return false;
  WideString destination(destRoot_);
  if (path[below] != 0) destination.AppendPath(path + below);
  if (isDirectory) {
    return layer_->MakeDirectoryTree(destination.Chars()) ||
           layer_->HasDirectory(destination.Chars());
  }
  if (overwrite_ && layer_->HasFile(destination.Chars())) layer_->RemoveFile(destination.Chars());
  return layer_->CopyFile(destination.Chars(), path, false, false);
}

bool DeleteTreeVisitor::Visit(const char16* path, bool isDirectory) {
  bool removed;
  if (isDirectory) {
    // The contents must go first because RemoveDirectory takes an empty directory. Passing this
    // keeps one error record for all levels.
    layer_->VisitDirectory(path, this);
    removed = layer_->RemoveDirectory(path);
  } else {
    removed = layer_->RemoveFile(path);
    if (!removed) {
      layer_->SetWriteProtected(path, false);
      removed = layer_->RemoveFile(path);
    }
  }
  if (!removed) RecordError(LastSystemError());
  return true;
}

bool CollectByPatternVisitor::Visit(const char16* path, bool isDirectory) {
  // An unwanted kind still answers true, since false would end the walk.
  if (isDirectory ? !acceptDirectories_ : !acceptFiles_) return true;
  WideString name(FileNamePart(path));
  if (name.MatchWildcard(pattern_, true)) out_->Add(name);
  return true;
}

CollectBySuffixVisitor::CollectBySuffixVisitor(GrowableArray<WideString>* out,
                                               const char16* suffix)
    : EntryVisitor(true), out_(out), suffix_(suffix), suffixLength_(0) {
  if (suffix != nullptr) {
    const uint64 length = TextLength(suffix);
    KEEL_CHECK_MSG(length < 0x7fffffff, "suffix too long");
    suffixLength_ = static_cast<int32>(length);
  }
}

bool CollectBySuffixVisitor::Visit(const char16* path, bool isDirectory) {
  if (isDirectory) return true;
  if (suffixLength_ > 0) {
    const uint64 length = TextLength(path);
    // Without this test the unsigned subtraction below would wrap: "log" has 3 units against 4 in
    // ".log".
    if (length < static_cast<uint64>(suffixLength_)) return true;
    if (TextCompareN(path + (length - suffixLength_), suffix_, suffixLength_) != 0) return true;
  }
  WideString copy(path);
  // The copy is made before locking, so threads wait only for the append.
  ScopedWriteLock hold(lock_);
  out_->Add(copy);
  return true;
}

bool CollectDirectoriesVisitor::Visit(const char16* path, bool isDirectory) {
  const bool goOn = inner_->Visit(path, isDirectory);
  if (goOn && isDirectory) {
    WideString copy(path);
    ScopedWriteLock hold(lock_);
    out_->Add(copy);
  }
  return goOn;
}

bool RecurseVisitor::Visit(const char16* path, const EntryInfo& info) {
  const bool goOn = inner_->Visit(path, info);
  // Passing this, not inner_, is what carries the recursion below the next level.
  if (goOn && info.IsDirectory()) return outer_->VisitDirectoryWithInfo(path, this);
  return goOn;
}

}  // namespace keel
