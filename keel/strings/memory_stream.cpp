/*
 * Streams bytes in memory in both directions through the same Serialize call. The reader keeps one
 * position into a fixed span and reports a bad count or seek by marking itself overrun, after
 * which reads return at once. The writer keeps a position inside the caller's array, overwrites up
 * to its end and grows it by the rest; its bad counts and seeks go through checks or the fatal log
 * instead of the stream's error state.
 */
#include "keel/strings/memory_stream.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/memory_block_operations.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// The largest array a writer makes holds one byte less.
constexpr int64 kWriterLimit = 0x7FFFFFFF;

}  // namespace

MemoryReaderStream::MemoryReaderStream(const uint8* data, int64 size)
    : data_(data), size_(size > 0 ? size : 0) {
  SetLoading(true);
}

MemoryReaderStream::MemoryReaderStream(const GrowableArray<uint8>& bytes)
    : MemoryReaderStream(bytes.Data(), bytes.Count()) {}

// The pointer and count are read from owned_ in the body because owned_ is declared last and is
// not yet built when data_ and size_ are initialised.
MemoryReaderStream::MemoryReaderStream(GrowableArray<uint8>&& bytes)
    : data_(nullptr), size_(0), owned_(std::move(bytes)) {
  data_ = owned_.Data();
  size_ = owned_.Count();
  SetLoading(true);
}

void MemoryReaderStream::Serialize(void* data, int64 numBytes) {
  if (numBytes == 0 || HasError()) return;
  // Compared this way round, a huge count cannot overflow the test.
  if (numBytes < 0 || numBytes > size_ - position_) {
    MarkOverrun();
    return;
  }
  MemoryCopy(data, data_ + position_, static_cast<uint64>(numBytes));
  position_ += numBytes;
}

int64 MemoryReaderStream::Tell() { return position_ < size_ ? position_ : size_; }
int64 MemoryReaderStream::TotalSize() { return size_; }

void MemoryReaderStream::Seek(int64 position) {
  if (position < 0 || position > size_) {
    MarkOverrun();
    return;
  }
  position_ = position;
}

bool MemoryReaderStream::Close() {
  // Once cleared, the bytes no longer count as owned, so a second Close frees nothing and gives
  // the same answer.
  if (OwnsBytes()) {
    owned_.Clear();
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
  }
  return !HasError();
}

MemoryWriterStream::MemoryWriterStream(GrowableArray<uint8>& bytes, NameValue name)
    : bytes_(&bytes), name_(name) {
  SetLoading(false);
}

void MemoryWriterStream::Serialize(void* data, int64 numBytes) {
  KEEL_CHECKF(numBytes >= 0, "writing %lld bytes", static_cast<long long>(numBytes));
  if (numBytes == 0) return;
  // Subtracting keeps the sum from overflowing. At position 1 a write of 0x7FFFFFFE bytes is
  // refused and one of 0x7FFFFFFD is the largest accepted.
  if (numBytes >= kWriterLimit - position_) {
    const WideString name = GetName();
    KEEL_LOG_FATAL(MemoryStreamLog, u"Memory writer %s would grow past 2147483646 bytes",
                   name.Chars());
  }
  const int64 end = position_ + numBytes;
  const int32 count = bytes_->Count();
  if (end > count) bytes_->AppendUnset(static_cast<int32>(end - count));
  // Data() is asked for after the append, since growing may move the block.
  MemoryCopy(bytes_->Data() + position_, data, static_cast<uint64>(numBytes));
  position_ = end;
}

int64 MemoryWriterStream::Tell() { return position_; }
int64 MemoryWriterStream::TotalSize() { return bytes_->Count(); }

void MemoryWriterStream::Seek(int64 position) {
  KEEL_CHECKF(position >= 0 && position <= bytes_->Count(), "seek to %lld outside [0, %d]",
              static_cast<long long>(position), bytes_->Count());
  position_ = position;
}

WideString MemoryWriterStream::GetName() const { return name_.ToString(); }

}  // namespace keel
