/*
 * Turns log lines into UTF-8 bytes and passes them to an asynchronous writer that exists between a
 * successful OpenFile and TearDown. A null fileWriter_ is the closed state, in which Emit and
 * Flush do nothing. TearDown empties the name, so a device that was torn down cannot be opened
 * again.
 */
#include "keel/files/simple_file_log_device.h"

#include "keel/base/local_time.h"
#include "keel/base/plain_file_writer.h"
#include "keel/base/text_conversion.h"
#include "keel/diagnostics/internal/log_line_bytes.h"

namespace keel {

SimpleFileLogDevice::SimpleFileLogDevice(const char16* fileName, uint8 option, uint8 flag,
                                         bool /*keepName*/)
    : flag_(flag), option_(option) {
  if (fileName == nullptr) return;
  // fileName_ starts zeroed and its last unit is left alone, so a name cut at 1023 units still
  // ends in a zero.
  for (int32 i = 0; i < kFileNameUnits - 1 && fileName[i] != 0; ++i) fileName_[i] = fileName[i];
}

SimpleFileLogDevice::~SimpleFileLogDevice() { TearDown(); }

bool SimpleFileLogDevice::OpenFile(bool append) {
  if (fileWriter_ != nullptr || fileName_[0] == 0) return false;
  // Every UTF-16 unit takes at most 3 bytes of UTF-8 (a pair of units takes 4).
  char8 path[kFileNameUnits * 3 + 1];
  int32 units = 0;
  while (fileName_[units] != 0) ++units;
  char8* end = path;
  Utf16ToUtf8(&end, static_cast<int32>(sizeof(path)) - 1, fileName_, units);
  *end = 0;
  PlainFileWriter* file = PlainFileWriter::Open(path, append);
  if (file == nullptr) return false;
  fileWriter_ = new AsyncFileWriter(file);
  return true;
}

void SimpleFileLogDevice::TearDown() {
  if (fileWriter_ != nullptr) {
    // Printed before fileWriter_ is cleared, because Emit drops lines once it is null.
    if (omitClosingLine == 0) Printf(u"Log file closed, %s", LocalDateTimeText());
    AsyncFileWriter* writer = fileWriter_;
    fileWriter_ = nullptr;
    delete writer;
  }
  fileName_[0] = 0;
}

void SimpleFileLogDevice::Emit(const char16* text, LogLevel level,
                               const NameValue* channelName) {
  if (fileWriter_ == nullptr) return;
  LogLineBytes line(text, level, channelName);
  // The line's bytes end with its line break; a lost line has no bytes at all.
  const uint64 size = line.Size() != 0 && breakAfterLine == 0 ? line.Size() - 1 : line.Size();
  // With breakAfterLine at 0, a line of 12 bytes goes out as 11. An empty one stays at 0, where
  // subtracting 1 would wrap the unsigned size.
  fileWriter_->Write(line.Data(), size);
}

void SimpleFileLogDevice::Flush() {
  if (fileWriter_ != nullptr) fileWriter_->Flush();
}

}  // namespace keel
