// SimpleFileLogDevice: a log device that writes its lines, in UTF-8, to a file through an
// asynchronous file writer, and a closing line with the date and time when it is torn down.
#pragma once

#include "keel/diagnostics/log_device.h"
#include "keel/files/async_file_writer.h"

namespace keel {

class SimpleFileLogDevice : public LogDevice {
 public:
  static constexpr int32 kFileNameUnits = 1024;

  // Keeps at most kFileNameUnits - 1 units of the name (empty for null). Nothing is opened
  // yet. option and flag are kept for the code that sets up the log files.
  SimpleFileLogDevice(const char16* fileName, uint8 option, uint8 flag, bool keepName);
  ~SimpleFileLogDevice() override;
  // The device owns its file writer.
  SimpleFileLogDevice(const SimpleFileLogDevice&) = delete;
  SimpleFileLogDevice& operator=(const SimpleFileLogDevice&) = delete;

  // Creates the file (or appends to it) behind an asynchronous writer. False when the name is
  // empty, a file is open already, or the file cannot be opened.
  bool OpenFile(bool append);
  // Writes the closing line (unless omitClosingLine is set), closes the file and empties the
  // name. A device without an open file only empties its name.
  void TearDown();

  // The line in UTF-8 with its line break (without it while breakAfterLine is cleared);
  // dropped while no file is open.
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;
  // Returns once every line emitted so far is in the file.
  void Flush() override;

  const char16* FileName() const { return fileName_; }
  bool IsOpen() const { return fileWriter_ != nullptr; }
  uint8 Option() const { return option_; }
  uint8 Flag() const { return flag_; }

 private:
  AsyncFileWriter* fileWriter_ = nullptr;
  char16 fileName_[kFileNameUnits] = {};
  uint8 flag_;
  uint8 option_;
};

}  // namespace keel
