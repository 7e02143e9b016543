// WrapperFileLayer: the base of the layers that sit on another one. It hands every operation
// to the lower layer unchanged; a wrapper replaces only the operations it changes.
#pragma once

#include "keel/base/check.h"
#include "keel/platform/file_layer.h"

namespace keel {

// The lower layer is set by Initialize (or SetLowerLayer) and not owned. The composite
// operations go down as they are, so the lower layer runs them with its own primitives.
class WrapperFileLayer : public FileLayer {
 public:
  // A null inner layer is a checked error.
  bool Initialize(FileLayer* inner, const char16* commandLine) override {
    (void)commandLine;
    // Only the pointer is taken over: the inner layer's own Initialize is not called, and the
    // command line is not handed on. The call is virtual, so a wrapper that overrides the setter
    // sees this layer too.
    SetLowerLayer(inner);
    return true;
  }
  FileLayer* LowerLayer() const override { return inner_; }
  void SetLowerLayer(FileLayer* layer) override {
    // The forwarding methods use the pointer without a test of their own, so null is stopped here.
    // One of the two setters must have run before the first file operation.
    KEEL_CHECK_MSG(layer != nullptr, "a wrapper file layer needs a lower layer");
    inner_ = layer;
  }

  using FileLayer::VisitDirectory;
  using FileLayer::VisitDirectoryWithInfo;
  using FileLayer::VisitTree;
  using FileLayer::VisitTreeWithInfo;

  bool HasFile(const char16* path) override { return inner_->HasFile(path); }
  int64 FileByteCount(const char16* path) override { return inner_->FileByteCount(path); }
  bool RemoveFile(const char16* path) override { return inner_->RemoveFile(path); }
  bool IsWriteProtected(const char16* path) override { return inner_->IsWriteProtected(path); }
  // The destination comes first, here and in ReplaceFile and CopyFile. Both paths have the same
  // type, so the compiler would not notice an exchange.
  bool RenameFile(const char16* to, const char16* from) override {
    return inner_->RenameFile(to, from);
  }
  // Goes to the lower layer's ReplaceFile, not to this object's RenameFile; a wrapper that changes
  // one has not changed the other.
  bool ReplaceFile(const char16* to, const char16* from) override {
    return inner_->ReplaceFile(to, from);
  }
  WideString SaveTargetPath(const char16* path) override { return inner_->SaveTargetPath(path); }
  bool IsSameFile(const char16* pathA, const char16* pathB) override {
    return inner_->IsSameFile(pathA, pathB);
  }
  bool SetWriteProtected(const char16* path, bool protect) override {
    return inner_->SetWriteProtected(path, protect);
  }
  int64 ModifiedTime(const char16* path) override { return inner_->ModifiedTime(path); }
  void SetModifiedTime(const char16* path, int64 time) override {
    inner_->SetModifiedTime(path, time);
  }
  int64 AccessedTime(const char16* path) override { return inner_->AccessedTime(path); }
  WideString StoredName(const char16* path) override { return inner_->StoredName(path); }
  // The handle is returned just as the lower layer gave it, so later reads through it do not pass
  // this wrapper. A wrapper that changes what is read has to return a handle of its own, and has
  // to look after the alternate, asynchronous and mapped opens as well.
  FileHandle* OpenForRead(const char16* path, bool shareWrite) override {
    return inner_->OpenForRead(path, shareWrite);
  }
  FileHandle* OpenForReadAlternate(const char16* path, bool shareWrite) override {
    return inner_->OpenForReadAlternate(path, shareWrite);
  }
  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override {
    return inner_->OpenForWrite(path, append, shareRead);
  }
  bool HasDirectory(const char16* path) override { return inner_->HasDirectory(path); }
  bool MakeDirectory(const char16* path) override { return inner_->MakeDirectory(path); }
  bool RemoveDirectory(const char16* path) override { return inner_->RemoveDirectory(path); }
  EntryInfo QueryEntryInfo(const char16* path) override { return inner_->QueryEntryInfo(path); }
  // The visitor goes down unwrapped and gets the entries as the lower layer reports them. The
  // using declarations above keep the base's overloads of these names visible, which the overrides
  // would otherwise hide.
  bool VisitDirectory(const char16* dir, EntryVisitor* visitor) override {
    return inner_->VisitDirectory(dir, visitor);
  }
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) override {
    return inner_->VisitDirectoryWithInfo(dir, visitor);
  }
  AsyncReadHandle* OpenForAsyncRead(const char16* path) override {
    return inner_->OpenForAsyncRead(path);
  }
  void SetAsyncPriorityLevel(int32 level) override { inner_->SetAsyncPriorityLevel(level); }
  MappedFileHandle* OpenForMapping(const char16* path) override {
    return inner_->OpenForMapping(path);
  }
  // Does not call this object's ModifiedTime, so a wrapper that alters times must override this
  // method and ModifiedTimeLocal too.
  void ModifiedTimePair(const char16* pathA, const char16* pathB, int64* timeA,
                        int64* timeB) override {
    inner_->ModifiedTimePair(pathA, pathB, timeA, timeB);
  }
  int64 ModifiedTimeLocal(const char16* path) override {
    return inner_->ModifiedTimeLocal(path);
  }
  // The walk runs wholly below: an override of VisitDirectory in a wrapper is not asked for the
  // subdirectories.
  bool VisitTree(const char16* dir, EntryVisitor* visitor) override {
    return inner_->VisitTree(dir, visitor);
  }
  bool VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) override {
    return inner_->VisitTreeWithInfo(dir, visitor);
  }
  // The lower layer writes straight into the caller's array, so a wrapper that hides or renames
  // files must filter the result here.
  void FindFilesWithExtension(GrowableArray<WideString>* out, const char16* dir,
                              const char16* extension) override {
    inner_->FindFilesWithExtension(out, dir, extension);
  }
  void FindFilesInTreeWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                    const char16* extension) override {
    inner_->FindFilesInTreeWithExtension(out, dir, extension);
  }
  // A wrapper that refuses some removals in RemoveFile must guard this method as well, since the
  // tree is taken down without coming back to it.
  bool RemoveDirectoryTree(const char16* path) override {
    return inner_->RemoveDirectoryTree(path);
  }
  bool MakeDirectoryTree(const char16* path) override { return inner_->MakeDirectoryTree(path); }
  // The copy does not go through this object's OpenForRead and OpenForWrite, so changes made there
  // do not affect copied bytes.
  bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                bool writeShareRead) override {
    return inner_->CopyFile(to, from, readShareWrite, writeShareRead);
  }
  bool CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite) override {
    return inner_->CopyTree(destDir, sourceDir, overwrite);
  }
  // A wrapper that maps paths must do so here and in ExternalWritePath too, or the answer is the
  // lower layer's for the unmapped path.
  WideString ExternalReadPath(const char16* path) override {
    return inner_->ExternalReadPath(path);
  }
  WideString ExternalWritePath(const char16* path) override {
    return inner_->ExternalWritePath(path);
  }

 private:
  // Never deleted here, so the layer must stay alive as long as operations are called on the
  // wrapper.
  FileLayer* inner_ = nullptr;
};

}  // namespace keel
