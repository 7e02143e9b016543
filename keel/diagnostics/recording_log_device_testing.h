// Test support: a log device that keeps every line it is given, with its level and channel, and
// counts its flushes; and the scopes that route the error-and-warning lines or the main log to it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/base/log_formatted.h"
#include "keel/diagnostics/log_device.h"
#include "keel/diagnostics/main_log_output.h"

namespace keel {

// Any thread may emit to it while another reads: the main log hands its lines on from the
// thread that logs them, so a test can wait on a worker's line.
class RecordingLogDevice final : public LogDevice {
 public:
  struct Line {
    LogLevel level;
    std::u16string text;
    NameValue channel;  // the empty name: logged without a channel

    bool Holds(std::u16string_view part) const { return text.find(part) != std::u16string::npos; }
    bool operator==(const Line&) const = default;
  };

  RecordingLogDevice() = default;
  // Keeps only the lines logged on that channel: the main log also carries every other
  // thread's lines.
  explicit RecordingLogDevice(const NameValue& channel) : channel_(channel) {}
  RecordingLogDevice(const RecordingLogDevice&) = delete;

  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override {
    const NameValue channel = channelName != nullptr ? *channelName : NameValue();
    if (channel_.has_value() && (channelName == nullptr || channel != *channel_)) return;
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back({level, std::u16string(text != nullptr ? text : u""), channel});
  }
  void Flush() override { flushes_.fetch_add(1, std::memory_order_relaxed); }

  // The lines so far, in order; a copy, as other threads may go on emitting.
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // The texts of the lines so far, in order.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    for (const Line& line : Lines()) texts.push_back(line.text);
    return texts;
  }
  // The texts of the lines at level that hold part (all of that level for an empty part).
  std::vector<std::u16string> Texts(LogLevel level, std::u16string_view part = {}) const {
    std::vector<std::u16string> texts;
    for (const Line& line : Lines()) {
      if (line.level == level && line.Holds(part)) texts.push_back(line.text);
    }
    return texts;
  }
  // How many lines at level hold part (all of that level for an empty part).
  int32 Count(LogLevel level, std::u16string_view part = {}) const {
    return static_cast<int32>(Texts(level, part).size());
  }
  // Whether any line holds part.
  bool Contains(std::u16string_view part) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Line& line : lines_) {
      if (line.Holds(part)) return true;
    }
    return false;
  }
  int32 Flushes() const { return flushes_.load(std::memory_order_relaxed); }
  // Forgets the lines (not the flushes).
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  const std::optional<NameValue> channel_;
  mutable std::mutex lock_;
  std::vector<Line> lines_;
  std::atomic<int32> flushes_{0};
};

// While it lives, the errors, warnings and control lines go to device in place of the
// error-and-warning device set before.
class ScopedErrorWarningDevice {
 public:
  explicit ScopedErrorWarningDevice(LogDevice& device) : previous_(SetErrorWarningDevice(&device)) {}
  ~ScopedErrorWarningDevice() { SetErrorWarningDevice(previous_); }
  ScopedErrorWarningDevice(const ScopedErrorWarningDevice&) = delete;
  ScopedErrorWarningDevice& operator=(const ScopedErrorWarningDevice&) = delete;

 private:
  LogDevice* previous_;
};

// While it lives, device sees every line of the main log beside its other devices. Detaching
// takes off every attachment of the device, so each device has one scope at a time.
class ScopedMainLogDevice {
 public:
  explicit ScopedMainLogDevice(LogDevice& device) : device_(device) { GetMainLogOutput().AddDevice(&device_); }
  ~ScopedMainLogDevice() { GetMainLogOutput().RemoveDevice(&device_); }
  ScopedMainLogDevice(const ScopedMainLogDevice&) = delete;
  ScopedMainLogDevice& operator=(const ScopedMainLogDevice&) = delete;

 private:
  LogDevice& device_;
};

}  // namespace keel
