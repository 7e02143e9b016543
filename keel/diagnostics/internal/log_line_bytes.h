// The UTF-8 bytes of one log line as standard error and log files show it:
// "<channel>: <Fatal|Error|Warning>: <text>\n", the channel and level parts only when present.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"

namespace keel {

class LogLineBytes {
 public:
  LogLineBytes(const char16* text, LogLevel level, const NameValue* channelName);
  ~LogLineBytes();
  LogLineBytes(const LogLineBytes&) = delete;
  LogLineBytes& operator=(const LogLineBytes&) = delete;

  const char8* Data() const { return data_; }
  // 0 when a long line could not get its heap block: the line is then lost.
  uint64 Size() const { return size_; }

 private:
  // Most lines fit here, so writing a line allocates nothing.
  char8 inline_[1024];
  char8* data_ = inline_;
  uint64 size_ = 0;
};

}  // namespace keel
