// The name a log channel is known by, which log calls pass on to the log devices.
// It holds a plain UTF-16 text until the name table exists; callers read it through Text().
#pragma once

#include "keel/platform/types.h"

namespace keel {

class LogChannelName {
 public:
  // The empty name: a line that belongs to no channel.
  constexpr LogChannelName() = default;
  // The text must outlive the name (channel names are literals).
  constexpr explicit LogChannelName(const char16* text) : text_(text) {}

  // Never null; the empty text for the empty name.
  const char16* Text() const { return text_ != nullptr ? text_ : u""; }
  bool IsEmpty() const { return text_ == nullptr || text_[0] == 0; }

  // Names are equal when their texts are equal, unit by unit.
  friend bool operator==(const LogChannelName& a, const LogChannelName& b) {
    const char16* x = a.Text();
    const char16* y = b.Text();
    while (*x != 0 && *x == *y) {
      ++x;
      ++y;
    }
    return *x == *y;
  }

 private:
  const char16* text_ = nullptr;
};

// The text of a channel name pointer that may be null (a line without a channel).
inline const char16* ChannelNameText(const LogChannelName* name) {
  return name != nullptr ? name->Text() : u"";
}

}  // namespace keel
