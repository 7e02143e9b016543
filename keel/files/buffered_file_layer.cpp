/*
 * Serves reads from two in-memory blocks and sends writes straight to the wrapped handle. The
 * handle keeps two positions: the logical one that callers see, and the one where the inner handle
 * is believed to stand. Seeks change only the first, and InnerSeek brings the two together just
 * before a transfer. A transfer that fails marks the inner position unknown, which forces a real
 * seek next time. The layer at the end decides from the command line whether it is used, and wraps
 * the handles it opens for reading or writing.
 */
#include "keel/files/buffered_file_layer.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/platform/command_line_switches.h"

namespace keel {
namespace {

// A failed allocation of the wrapper answers null like a failed open, closing the file.
FileHandle* Wrap(FileHandle* inner, bool canRead, bool canWrite) {
  if (inner == nullptr) return nullptr;
  FileHandle* wrapper = new (std::nothrow) BufferedFileHandle(inner, canRead, canWrite);
  if (wrapper == nullptr) delete inner;
  return wrapper;
}

}  // namespace

// innerPosition_ copies position_, which works because the class declares position_ first;
// swapping the two fields would read an unset value.
BufferedFileHandle::BufferedFileHandle(FileHandle* inner, bool canRead, bool canWrite)
    : inner_(inner),
      position_(inner->Tell()),
      innerPosition_(position_),
      size_(inner->Size()),
      canWrite_(canWrite),
      canRead_(canRead) {}

BufferedFileHandle::~BufferedFileHandle() { delete inner_; }

// The unknown position is -1, which no position accepted by Seek equals, so after a failed
// transfer the shortcut is not taken.
bool BufferedFileHandle::InnerSeek(int64 position) {
  if (position == innerPosition_) return true;
  if (!inner_->Seek(position)) return false;
  innerPosition_ = position;
  return true;
}

bool BufferedFileHandle::InnerRead(void* destination, int64 bytes) {
  if (!inner_->Read(destination, bytes)) {
    innerPosition_ = kUnknownPosition;
    return false;
  }
  innerPosition_ += bytes;
  return true;
}

// The end is exclusive, and an empty half has -1 for both bounds, so it matches no position.
int32 BufferedFileHandle::WindowOf(int64 position) const {
  for (int32 i = 0; i < 2; ++i) {
    if (windowStart_[i] <= position && position < windowEnd_[i]) return i;
  }
  return -1;
}

void BufferedFileHandle::Invalidate() {
  windowStart_[0] = windowStart_[1] = -1;
  windowEnd_[0] = windowEnd_[1] = -1;
}

bool BufferedFileHandle::Seek(int64 position) {
  if (position < 0 || position > size_) return false;
  position_ = position;
  return true;
}

// The offset counts back from the end and is zero or negative: with size 1000, -10 leads to 990,
// and -1001 is refused.
bool BufferedFileHandle::SeekFromEnd(int64 offset) {
  if (offset > 0 || offset < -size_) return false;
  return Seek(size_ + offset);
}

bool BufferedFileHandle::Read(void* destination, int64 bytes) {
  // Compared as a difference, so a huge count cannot wrap the sum.
  if (!canRead_ || bytes < 0 || bytes > size_ - position_) return false;
  if (bytes == 0) return true;
  auto* out = static_cast<unsigned char*>(destination);

  if (bytes > kBlockBytes) {
    const int32 held = WindowOf(position_);
    if (held >= 0) {
      // With block 1 held, a read of 131072 bytes at 65546 copies 65526 bytes from the half and
      // reads the other 65546 directly. Something always remains, since a half holds at most one
      // block and the request is larger.
      const int64 count = windowEnd_[held] - position_;
      memcpy(out, halves_[held] + (position_ - windowStart_[held]), static_cast<size_t>(count));
      position_ += count;
      out += count;
      bytes -= count;
    }
    if (!InnerSeek(position_) || !InnerRead(out, bytes)) return false;
    position_ += bytes;
    return true;
  }

  while (bytes > 0) {
    int32 half = WindowOf(position_);
    if (half < 0) {
      // Rounds down to the block start: position 70000 gives 65536.
      const int64 block = position_ - position_ % kBlockBytes;
      // Reading after a failed seek would fill the half with bytes from elsewhere in the file.
      if (!InnerSeek(block)) return false;
      // The last block may be short: a file of 66536 bytes has 1000 in block 1. The count is above
      // zero because the range check puts position_ below size_ here.
      const int64 count = std::min(size_ - block, kBlockBytes);
      half = nextHalf_;
      // The half is marked empty before its bytes are overwritten, so a failed read cannot leave
      // the old window describing damaged content.
      windowStart_[half] = windowEnd_[half] = -1;
      if (!InnerRead(halves_[half], count)) return false;
      windowStart_[half] = block;
      windowEnd_[half] = block + count;
      // The other half is refilled next, so the block just loaded survives one more refill.
      nextHalf_ = 1 - half;
    }
    const int64 count = std::min(windowEnd_[half] - position_, bytes);
    memcpy(out, halves_[half] + (position_ - windowStart_[half]), static_cast<size_t>(count));
    position_ += count;
    out += count;
    bytes -= count;
  }
  return true;
}

bool BufferedFileHandle::Write(const void* source, int64 bytes) {
  if (!canWrite_ || bytes < 0) return false;
  if (bytes == 0) return true;
  // Writing after a failed seek would put the bytes in the wrong place.
  if (!InnerSeek(position_)) return false;
  if (!inner_->Write(source, bytes)) {
    // Some of the bytes may have reached the file.
    innerPosition_ = kUnknownPosition;
    Invalidate();
    return false;
  }
  position_ += bytes;
  size_ = std::max(size_, position_);
  // The halves may hold old copies of the bytes just overwritten.
  Invalidate();
  innerPosition_ = position_;
  return true;
}

// There is nothing of its own to write out, because Write keeps no bytes back.
bool BufferedFileHandle::Flush(bool fullFlush) { return canWrite_ && inner_->Flush(fullFlush); }

bool BufferedFileHandle::Resize(int64 newSize) {
  if (!canWrite_ || !inner_->Resize(newSize)) return false;
  Invalidate();
  // Resizing may move the inner position, for instance when the file shrinks below it, so position
  // and size are taken anew from the inner handle.
  position_ = innerPosition_ = inner_->Tell();
  size_ = inner_->Size();
  return true;
}

bool BufferedFileLayer::ShouldUse(FileLayer* /*inner*/, const char16* commandLine) {
  const bool use = CommandLineHasSwitch(commandLine, kName) &&
                   !CommandLineHasSwitch(commandLine, kDisablingSwitch);
  if (use) {
    KEEL_LOG(FileCallLog, kLogLevelLog, u"Read buffering of files is on");
  } else {
    KEEL_LOG(FileCallLog, kLogLevelLog, u"Read buffering of files is off");
  }
  return use;
}

FileHandle* BufferedFileLayer::OpenForRead(const char16* path, bool shareWrite) {
  return Wrap(WrapperFileLayer::OpenForRead(path, shareWrite), true, false);
}

FileHandle* BufferedFileLayer::OpenForWrite(const char16* path, bool append, bool shareRead) {
  return Wrap(WrapperFileLayer::OpenForWrite(path, append, shareRead), shareRead, true);
}

}  // namespace keel
