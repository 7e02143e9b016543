// Utf8ConversionBuffer and NarrowConversionBuffer: a converted copy of a UTF-16 text, kept in
// 128 inline bytes when it fits and in one exactly sized heap block otherwise. Text handed to
// an operating-system call goes through the UTF-8 buffer: the lossy 8-bit form cannot name a
// path with non-ASCII characters.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The storage both buffers share; not used on its own.
class ConvertedText {
 public:
  static constexpr int32 kInlineBytes = 128;

  ConvertedText(const ConvertedText&) = delete;
  ConvertedText& operator=(const ConvertedText&) = delete;

  // Null when the source text was null.
  const char8* Data() const { return data_; }
  // Bytes of converted text, the terminator not counted.
  int32 Length() const { return length_; }

 protected:
  ConvertedText() = default;
  ~ConvertedText();
  // Storage for size bytes: inline when it fits, else a heap block; becomes Data().
  char8* Reserve(int32 size);

  uint8 inlineBytes_[kInlineBytes];
  uint8* heapBlock_ = nullptr;
  const char8* data_ = nullptr;
  int32 length_ = 0;
};

// The UTF-8 form of count units of text (text may be null). When the last of the count units
// is a zero, the result is zero-terminated too and Length() leaves the terminator out.
class Utf8ConversionBuffer : public ConvertedText {
 public:
  Utf8ConversionBuffer(const char16* text, int32 count);
};

// The 8-bit form of a zero-terminated text, "?" for every unit outside ASCII; always
// zero-terminated (an empty text gives one zero byte). A null text gives null Data().
class NarrowConversionBuffer : public ConvertedText {
 public:
  explicit NarrowConversionBuffer(const char16* text);
};

}  // namespace keel
