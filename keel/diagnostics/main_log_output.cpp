/*
 * Sends each log line to the log file device, or to standard error while there is none, and then
 * to every attached device. Lines and flushes share a read lock, while changes to the devices take
 * the write lock. A device must therefore not attach or remove devices from inside Emit.
 */
#include "keel/diagnostics/main_log_output.h"

#include <new>

#include "keel/base/check.h"
#include "keel/base/standard_error.h"
#include "keel/diagnostics/internal/log_line_bytes.h"

namespace keel {

void MainLogOutput::Emit(const char16* text, LogLevel level, const NameValue* channelName) {
  ScopedReadLock hold(devicesLock_);
  if (logFile_ != nullptr) {
    logFile_->Emit(text, level, channelName);
  } else {
    LogLineBytes line(text, level, channelName);
    // The read lock lets several threads in at once, so whole lines need this second lock to stay
    // unmixed.
    ScopedLock output(standardErrorLock_);
    WriteStandardError(line.Data(), line.Size());
  }
  for (LogDevice* device : devices_) device->Emit(text, level, channelName);
}

void MainLogOutput::Flush() {
  ScopedReadLock hold(devicesLock_);
  if (logFile_ != nullptr) logFile_->Flush();
  for (LogDevice* device : devices_) device->Flush();
}

void MainLogOutput::AddDevice(LogDevice* device) {
  KEEL_CHECK_MSG(device != nullptr && device != this, "attaching no device to the main log");
  ScopedWriteLock hold(devicesLock_);
  devices_.Add(device);
}

void MainLogOutput::RemoveDevice(LogDevice* device) {
  ScopedWriteLock hold(devicesLock_);
  // Walks backwards because RemoveAt shifts later entries; a device added twice is removed twice.
  for (int32 i = devices_.Count() - 1; i >= 0; --i) {
    if (devices_[i] == device) devices_.RemoveAt(i);
  }
}

LogDevice* MainLogOutput::SetLogFileDevice(LogDevice* device) {
  KEEL_CHECK_MSG(device != this, "the main log cannot be its own log file");
  ScopedWriteLock hold(devicesLock_);
  LogDevice* previous = logFile_;
  logFile_ = device;
  return previous;
}

bool MainLogOutput::HasLogFileDevice() {
  ScopedReadLock hold(devicesLock_);
  return logFile_ != nullptr;
}

MainLogOutput& GetMainLogOutput() {
  // Built in static storage on first use and never destroyed: lines logged by exit-time
  // destructors still have somewhere to go.
  alignas(MainLogOutput) static unsigned char storage[sizeof(MainLogOutput)];
  static MainLogOutput* const output = new (storage) MainLogOutput();
  return *output;
}

void ShowMessageOnLogAndStandardError(const NameValue* channelName, LogLevel level,
                                      const char16* text) {
  MainLogOutput& mainLog = GetMainLogOutput();
  // With a log file, Emit does not write to standard error, so it is done here; without one, Emit
  // does it, and writing here too would show the line twice.
  if (mainLog.HasLogFileDevice()) {
    LogLineBytes line(text, level, channelName);
    WriteStandardError(line.Data(), line.Size());
  }
  mainLog.Emit(text, level, channelName);
  mainLog.Flush();
}

}  // namespace keel
