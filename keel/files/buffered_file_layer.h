// BufferedFileLayer: the wrapper layer, chosen by its name, that puts a read buffer in front
// of every file it opens; BufferedFileHandle is that buffer.
#pragma once

#include "keel/platform/wrapper_file_layer.h"

namespace keel {

// Reads go through two alternating 64 KiB halves, each holding one aligned 64 KiB block of the
// file, so small reads and reads that step back into the last two blocks cost no inner call.
// Reads larger than a block bypass the halves (apart from the bytes already held at their
// start). Writes go straight to the inner handle and empty both halves. The handle owns its
// inner handle. Used by one thread at a time.
class BufferedFileHandle final : public FileHandle {
 public:
  static constexpr int64 kBlockBytes = 65536;

  // Position and size are the inner handle's at this moment.
  BufferedFileHandle(FileHandle* inner, bool canRead, bool canWrite);
  ~BufferedFileHandle() override;
  BufferedFileHandle(const BufferedFileHandle&) = delete;
  BufferedFileHandle& operator=(const BufferedFileHandle&) = delete;

  int64 Tell() override { return position_; }
  // Moves only the logical position; the inner handle follows at the next read or write.
  // Fails outside [0, size].
  bool Seek(int64 position) override;
  bool SeekFromEnd(int64 offset) override;
  bool Read(void* destination, int64 bytes) override;
  bool Write(const void* source, int64 bytes) override;
  bool Flush(bool fullFlush) override;
  bool Resize(int64 newSize) override;
  int64 Size() override { return size_; }

 private:
  bool InnerSeek(int64 position);
  bool InnerRead(void* destination, int64 bytes);
  // The half holding the byte at position, or -1.
  int32 WindowOf(int64 position) const;
  void Invalidate();

  // Where the inner handle stands after a failed transfer: the next one seeks first.
  static constexpr int64 kUnknownPosition = -1;

  FileHandle* inner_;
  int64 position_;
  int64 innerPosition_;
  int64 size_;
  bool canWrite_;
  bool canRead_;
  int32 nextHalf_ = 0;
  int64 windowStart_[2] = {-1, -1};
  int64 windowEnd_[2] = {-1, -1};
  unsigned char halves_[2][kBlockBytes];
};

// Wraps the handles of OpenForRead and OpenForWrite; every other open goes down unwrapped.
// Used when the command line names it and does not carry its disabling switch; the decision
// goes to FileCallLog.
class BufferedFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"FileReadBuffer";
  static constexpr const char16* kDisablingSwitch = u"NoFileReadBuffer";

  const char16* Name() const override { return kName; }
  bool ShouldUse(FileLayer* inner, const char16* commandLine) override;

  FileHandle* OpenForRead(const char16* path, bool shareWrite) override;
  // A handle opened without shareRead refuses reads.
  FileHandle* OpenForWrite(const char16* path, bool append, bool shareRead) override;
};

}  // namespace keel
