// LoggingFileLayer: the wrapper layer, chosen by its name, that records the file calls of the
// process in the log (on FileCallLog), each with its result and the time it took.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/wrapper_file_layer.h"
#include "keel/strings/string_key_rules.h"

namespace keel {

class LogDevice;

// Layer calls are logged at level 5 around the lower layer's work, each also a trace event;
// the handles it opens log flushes, sizes and resizes at level 6, reads, writes, seeks and
// position queries at level 7; walks log every visited entry at level 6. While one of its
// messages is being logged, the others are dropped, so a log device that writes its file
// through this layer does not log its own writes without end. Any thread may call it.
//
// The console command fileCallLog.OpenCounts dumps the open counts of the layer initialised
// last; it is registered when a layer is first initialised.
class LoggingFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"CallLog";
  static constexpr const char16* kOpenCountsCommand = u"fileCallLog.OpenCounts";

  LoggingFileLayer() = default;
  ~LoggingFileLayer() override;

  const char16* Name() const override { return kName; }
  bool Initialize(FileLayer* inner, const char16* commandLine) override;

  // How many handles this layer opened on that name are open now (case ignored).
  int32 OpenHandleCount(const char16* path);
  // Prints the number of names with open handles, then one line per name with its count, in
  // the order the names were first counted (reused slots first). Its own output through a
  // file of this layer is not logged. arguments is not used.
  void DumpOpenCounts(const char16* arguments, LogDevice* out);

  using FileLayer::VisitDirectory;
  using FileLayer::VisitDirectoryWithInfo;
  using FileLayer::VisitTree;
  using FileLayer::VisitTreeWithInfo;

  bool HasFile(const char16* path) override;
  int64 FileByteCount(const char16* path) override;
  bool RemoveFile(const char16* path) override;
  bool IsWriteProtected(const char16* path) override;
  bool RenameFile(const char16* to, const char16* from) override;
  bool SetWriteProtected(const char16* path, bool protect) override;
  int64 ModifiedTime(const char16* path) override;
  void SetModifiedTime(const char16* path, int64 time) override;
  int64 AccessedTime(const char16* path) override;
  WideString StoredName(const char16* path) override;
  FileHandle* OpenForRead(const char16* path, bool shareWrite) override;
  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override;
  bool HasDirectory(const char16* path) override;
  bool MakeDirectory(const char16* path) override;
  bool RemoveDirectory(const char16* path) override;
  EntryInfo QueryEntryInfo(const char16* path) override;
  bool VisitDirectory(const char16* dir, EntryVisitor* visitor) override;
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor* visitor) override;
  AsyncReadHandle* OpenForAsyncRead(const char16* path) override;
  bool VisitTree(const char16* dir, EntryVisitor* visitor) override;
  bool VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) override;
  bool RemoveDirectoryTree(const char16* path) override;
  bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                bool writeShareRead) override;

 private:
  friend class LoggingFileHandle;
  FileHandle* Wrap(FileHandle* inner, const char16* path);
  void HandleClosed(const WideString& fileName);

  Lock countLock_;
  HashMap<WideString, int32> openCounts_;
};

}  // namespace keel
