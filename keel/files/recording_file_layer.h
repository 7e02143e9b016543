// RecordingFileLayer: a wrapper layer that records, in order of first use, the names of the
// files opened for reading, and writes one numbered line per new name to its outputs.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/wrapper_file_layer.h"
#include "keel/strings/string_key_rules.h"

namespace keel {

// The first open of a name (case ignored) gives it the next number, from 1, and writes the
// line "<name>\t<number>\n" in 8-bit text ("?" for what is not ASCII) to every output in the
// order they were added. Opens for writing and every other call go down unchanged. Any thread
// may open through it; the lines appear in every output in number order.
class RecordingFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"OpenRecorder";

  RecordingFileLayer() = default;
  // Closes the outputs.
  ~RecordingFileLayer() override;

  const char16* Name() const override { return kName; }

  // The layer takes the handle and closes it when it goes.
  void AddOutput(FileHandle* output);
  void RecordName(const char16* name);
  // The number the name received; 0 when it was never recorded.
  int64 NumberOf(const char16* name);

  FileHandle* OpenForRead(const char16* path, bool shareWrite) override;

 private:
  Lock recordLock_;
  int32 lastNumber_ = 0;
  HashMap<WideString, int64> numbers_;
  GrowableArray<FileHandle*> outputs_;
};

}  // namespace keel
