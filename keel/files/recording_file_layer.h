// RecordingFileLayer: a wrapper layer that records, in order of first use, the names of the
// files opened for reading, and writes one numbered line per new name to its outputs.
#pragma once

#include <utility>

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/wrapper_file_layer.h"
#include "keel/strings/string_key_rules.h"

namespace keel {

// The first open of a name (case ignored) gives it the next number, from 1, and writes the
// line "<name>\t<number>\n" in 8-bit text ("?" for what is not ASCII) to every output in the
// order they were added. The reads of its asynchronous read handles record their file's name
// too, except precache reads. Opens for writing and every other call go down unchanged. Any
// thread may open through it; the lines appear in every output in number order.
//
// In a chain it is used when the command line carries -OpenRecorder or -RecordOpenedFiles, and
// it writes one output per target: <user state directory>OpenRecorder/<target>/OpenedFiles.txt.
// -OpenRecorderTargets=<a>+<b> names the targets (empty parts dropped; "none" or "off", case
// ignored, names none); without the switch the one target is "default".
class RecordingFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"OpenRecorder";
  static constexpr const char16* kRecordSwitch = u"RecordOpenedFiles";
  static constexpr const char16* kTargetsSwitch = u"OpenRecorderTargets";
  static constexpr const char16* kTargetDelimiter = u"+";
  static constexpr const char16* kDefaultTarget = u"default";
  static constexpr const char16* kOutputDirectory = u"OpenRecorder/";
  static constexpr const char16* kOutputFileName = u"OpenedFiles.txt";

  RecordingFileLayer() = default;
  // Closes the outputs.
  ~RecordingFileLayer() override;

  const char16* Name() const override { return kName; }
  bool ShouldUse(FileLayer* inner, const char16* commandLine) override;
  // Sits on inner and opens the targets' outputs through it, making their directories; a
  // target whose output cannot be opened is left out. A target name is one directory level:
  // one holding '/', '\\' or "..", which could reach outside the output directory, is refused
  // with a warning. Always answers true.
  bool Initialize(FileLayer* inner, const char16* commandLine) override;
  // The targets the command line names, in order.
  static GrowableArray<WideString> TargetNames(const char16* commandLine);
  // How many outputs the lines go to.
  int32 OutputCount();

  // The layer takes the handle and closes it when it goes.
  void AddOutput(FileHandle* output);
  void RecordName(const char16* name);
  // The number the name received; 0 when it was never recorded.
  int64 NumberOf(const char16* name);

  FileHandle* OpenForRead(const char16* path, bool shareWrite) override;
  // The lower layer's handle, wrapped in a RecordingAsyncHandle; null when it gives none.
  AsyncReadHandle* OpenForAsyncRead(const char16* path) override;

 private:
  Lock recordLock_;
  int32 lastNumber_ = 0;
  HashMap<WideString, int64> numbers_;
  GrowableArray<FileHandle*> outputs_;
};

// The asynchronous read handle of a RecordingFileLayer: a read request records the file's name
// with the layer before it goes to the inner handle, unless its flags hold kPrecacheRead; size
// requests go to the inner handle unrecorded. It owns the inner handle.
class RecordingAsyncHandle final : public AsyncReadHandle {
 public:
  RecordingAsyncHandle(RecordingFileLayer* owner, const char16* path, AsyncReadHandle* inner)
      : owner_(owner), path_(path), inner_(inner) {}
  ~RecordingAsyncHandle() override { delete inner_; }
  RecordingAsyncHandle(const RecordingAsyncHandle&) = delete;
  RecordingAsyncHandle& operator=(const RecordingAsyncHandle&) = delete;

  AsyncFileRequest* CreateSizeRequest(AsyncFileCompletion&& completion) override {
    return inner_->CreateSizeRequest(std::move(completion));
  }
  AsyncFileRequest* CreateReadRequest(int64 offset, int64 size, int32 priorityAndFlags,
                                      AsyncFileCompletion&& completion,
                                      uint8* userBuffer) override;

 private:
  RecordingFileLayer* owner_;
  WideString path_;
  AsyncReadHandle* inner_;
};

}  // namespace keel
