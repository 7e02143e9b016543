#include "keel/diagnostics/internal/log_line_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keel/base/text_conversion.h"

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

// The parts of one line: "<channel><number>: " "<level word>" "<text>" "\n"; a numbered
// name's "_<n>" is kept apart from its spelling, so no line has to build the name's text.
struct LineParts {
  const char16* channel;
  int32 channelUnits;
  char8 channelNumber[16];
  const char8* levelWord;
  const char16* text;
  int32 textUnits;
};

uint64 Measure(const LineParts& parts) {
  int32 bytes = 0;
  Utf16ToUtf8Length(&bytes, 0x7fffffff, parts.channel, parts.channelUnits);
  Utf16ToUtf8Length(&bytes, 0x7fffffff, parts.text, parts.textUnits);
  return static_cast<uint64>(bytes) +
         (parts.channelUnits > 0 ? std::strlen(parts.channelNumber) + 2 : 0) +
         std::strlen(parts.levelWord) + 1;
}

void Write(const LineParts& parts, char8* out, uint64 size) {
  char8* cursor = out;
  if (parts.channelUnits > 0) {
    Utf16ToUtf8(&cursor, static_cast<int32>(size), parts.channel, parts.channelUnits);
    const uint64 numberBytes = std::strlen(parts.channelNumber);
    std::memcpy(cursor, parts.channelNumber, numberBytes);
    cursor += numberBytes;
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

LogLineBytes::LogLineBytes(const char16* text, LogLevel level, const NameValue* channelName) {
  LineParts parts;
  // A line without a channel (no name, or the empty name) has no channel part.
  const bool hasChannel = channelName != nullptr && !channelName->IsNone();
  parts.channel = hasChannel ? channelName->BaseText() : u"";
  parts.channelUnits = UnitCount(parts.channel);
  parts.channelNumber[0] = 0;
  if (hasChannel && channelName->number != 0) {
    std::snprintf(parts.channelNumber, sizeof(parts.channelNumber), "_%d", channelName->number - 1);
  }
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
