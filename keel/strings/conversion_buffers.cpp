// The two conversion buffers. Sizes are computed in 64 bits: a text whose converted form would
// not fit a 32-bit count is a checked error, never a short buffer.
#include "keel/strings/conversion_buffers.h"

#include <algorithm>
#include <limits>

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

ConvertedText::~ConvertedText() { MemoryFree(heapBlock_); }

char8* ConvertedText::Reserve(int32 size) {
  uint8* storage = inlineBytes_;
  if (size > kInlineBytes) {
    heapBlock_ = static_cast<uint8*>(MemoryAlloc(uint64(size)));
    KEEL_CHECK_MSG(heapBlock_ != nullptr, "out of memory converting a text");
    storage = heapBlock_;
  }
  char8* bytes = reinterpret_cast<char8*>(storage);
  data_ = bytes;
  return bytes;
}

Utf8ConversionBuffer::Utf8ConversionBuffer(const char16* text, int32 count) {
  if (text == nullptr) return;
  KEEL_CHECK_MSG(count >= 0, "negative unit count for a UTF-8 conversion");
  const bool terminated = count >= 1 && text[count - 1] == 0;
  if (terminated) --count;
  // Three bytes per unit at most (a surrogate pair takes four for two units).
  constexpr int64 kMax = std::numeric_limits<int32>::max();
  const int32 budget = int32(std::min(int64(count) * 4, kMax));
  int32 unused = 0;
  const int32 length = Utf16ToUtf8Length(&unused, budget, text, count);
  KEEL_CHECK_MSG(length >= 0 && int64(length) + terminated <= kMax,
                 "text too long for a UTF-8 conversion");
  const int32 size = length + int32(terminated);
  char8* cursor = Reserve(size);
  Utf16ToUtf8(&cursor, size, text, count + int32(terminated));
  length_ = length;
}

NarrowConversionBuffer::NarrowConversionBuffer(const char16* text) {
  if (text == nullptr) return;
  const uint64 units = TextLength(text) + 1;
  KEEL_CHECK_MSG(units <= uint64(std::numeric_limits<int32>::max()),
                 "text too long for an 8-bit conversion");
  const int32 n = int32(units);
  char8* bytes = Reserve(n);
  KEEL_CHECK(WideToNarrowCopy(bytes, n, text, n, '?') != nullptr);
  length_ = n - 1;
}

}  // namespace keel
