// LocalizedText: the value in which user-visible texts are carried, a shared text data object
// with its display string plus a word of flags. Copies share the data.
#pragma once

#include "keel/containers/counted_ref.h"
#include "keel/platform/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The shared data of a text. Its display string does not change once the data is made.
class TextData {
 public:
  explicit TextData(WideString displayString) : displayString_(std::move(displayString)) {}
  const WideString& GetDisplayString() const { return displayString_; }

 private:
  WideString displayString_;
};

class LocalizedText {
 public:
  static constexpr uint32 kFlagGenerated = 1u << 0;
  static constexpr uint32 kFlagCultureInvariant = 1u << 1;

  // The shared empty text.
  LocalizedText();

  // A text holding a copy of the string (flags 0).
  static LocalizedText FromStringCopy(const WideString& text);
  static LocalizedText FromString(WideString&& text);
  // A culture-invariant text of the string; the empty string gives the shared empty text.
  static LocalizedText FromPlainString(const WideString& text);
  static LocalizedText FromTextData(CountedRef<TextData> data, uint32 flags = 0);

  const WideString& ToString() const { return data_->GetDisplayString(); }
  bool IsEmpty() const { return ToString().IsEmpty(); }
  uint32 GetFlags() const { return flags_; }
  void SetFlags(uint32 flags) { flags_ = flags; }
  // The same data, the same flags.
  bool IdenticalTo(const LocalizedText& other) const {
    return data_ == other.data_ && flags_ == other.flags_;
  }
  const CountedRef<TextData>& GetData() const { return data_; }
  // Drops the reference: the text becomes the shared empty text.
  void Release();

 private:
  CountedRef<TextData> data_;
  uint32 flags_ = 0;
};

}  // namespace keel
