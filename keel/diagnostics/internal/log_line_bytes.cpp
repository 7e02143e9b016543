#include "keel/diagnostics/internal/log_line_bytes.h"

#include <cstdlib>
#include <cstring>

#include "keel/strings/text_conversion.h"

namespace keel {
namespace {

const char8* LevelWord(LogLevel level) {
  switch (level) {
    case kLogLevelFatal:
      return "Fatal: ";
    case kLogLevelError:
      return "Error: ";
    case kLogLevelWarning:
      return "Warning: ";
    default:
      return "";
  }
}

// A line's text is cut here, so that its UTF-8 length (at most 3 bytes a unit) stays within
// the converters' 32-bit counts.
constexpr int32 kMaxLineUnits = 1 << 28;

int32 UnitCount(const char16* text) {
  int32 count = 0;
  while (count < kMaxLineUnits && text[count] != 0) ++count;
  return count;
}

// The parts of one line: "<channel>: " "<level word>" "<text>" "\n".
struct LineParts {
  const char16* channel;
  int32 channelUnits;
  const char8* levelWord;
  const char16* text;
  int32 textUnits;
};

uint64 Measure(const LineParts& parts) {
  int32 bytes = 0;
  Utf16ToUtf8Length(&bytes, 0x7fffffff, parts.channel, parts.channelUnits);
  Utf16ToUtf8Length(&bytes, 0x7fffffff, parts.text, parts.textUnits);
  return static_cast<uint64>(bytes) + (parts.channelUnits > 0 ? 2 : 0) +
         std::strlen(parts.levelWord) + 1;
}

void Write(const LineParts& parts, char8* out, uint64 size) {
  char8* cursor = out;
  if (parts.channelUnits > 0) {
    Utf16ToUtf8(&cursor, static_cast<int32>(size), parts.channel, parts.channelUnits);
    *cursor++ = ':';
    *cursor++ = ' ';
  }
  const uint64 wordBytes = std::strlen(parts.levelWord);
  std::memcpy(cursor, parts.levelWord, wordBytes);
  cursor += wordBytes;
  Utf16ToUtf8(&cursor, static_cast<int32>(size - static_cast<uint64>(cursor - out)), parts.text,
              parts.textUnits);
  *cursor = '\n';
}

}  // namespace

LogLineBytes::LogLineBytes(const char16* text, LogLevel level, const LogChannelName* channelName) {
  LineParts parts;
  parts.channel = ChannelNameText(channelName);
  parts.channelUnits = UnitCount(parts.channel);
  parts.levelWord = LevelWord(level);
  parts.text = text != nullptr ? text : u"";
  parts.textUnits = UnitCount(parts.text);
  const uint64 size = Measure(parts);
  if (size > sizeof(inline_)) {
    // The C runtime heap, as for long formatted texts: the allocators' own reports log here.
    data_ = static_cast<char8*>(std::malloc(size));
    if (data_ == nullptr) {
      data_ = inline_;
      return;
    }
  }
  Write(parts, data_, size);
  size_ = size;
}

LogLineBytes::~LogLineBytes() {
  if (data_ != inline_) std::free(data_);
}

}  // namespace keel
