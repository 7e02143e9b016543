// MainLogOutput: where the library's log lines go. Standard error, or the log file once one is
// set up, and every device attached to it (captures, consoles).
#pragma once

#include "keel/base/lock.h"
#include "keel/base/read_write_lock.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/log_device.h"

namespace keel {

class MainLogOutput final : public LogDevice {
 public:
  MainLogOutput() = default;

  // One line to the log file (or standard error) and to every attached device.
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;
  // Flushes the log file and every attached device.
  void Flush() override;

  // Attaches a device that sees every line until it is removed; the caller keeps it alive.
  void AddDevice(LogDevice* device);
  // Detaches every occurrence of the device.
  void RemoveDevice(LogDevice* device);

  // The device that takes the lines in place of standard error; null: standard error again.
  // Returns the previous one. The caller owns the device and takes it back here before
  // destroying it.
  LogDevice* SetLogFileDevice(LogDevice* device);
  // Whether lines go to a log file device rather than standard error.
  bool HasLogFileDevice();

 private:
  ReadWriteLock devicesLock_;
  LogDevice* logFile_ = nullptr;
  GrowableArray<LogDevice*> devices_;
  // Keeps lines from several threads from mixing on standard error.
  Lock standardErrorLock_;
};

// The process's main log output. It is never destroyed, so code that runs during exit can log.
MainLogOutput& GetMainLogOutput();

// A message for the person running the program, where other systems open a message box: the
// line goes to the main log and to standard error (once, when the main log writes there
// itself), and the main log is flushed.
void ShowMessageOnLogAndStandardError(const NameValue* channelName, LogLevel level,
                                      const char16* text);

}  // namespace keel
