// Test support: while a ScopedMainLogCapture lives, the lines of the main log go to its buffer
// in place of the log file or standard error.
#pragma once

#include <string>
#include <vector>

#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/main_log_output.h"

namespace keel {

class ScopedMainLogCapture {
 public:
  ScopedMainLogCapture() : previous_(GetMainLogOutput().SetLogFileDevice(&lines)) {}
  ~ScopedMainLogCapture() { GetMainLogOutput().SetLogFileDevice(previous_); }
  ScopedMainLogCapture(const ScopedMainLogCapture&) = delete;
  ScopedMainLogCapture& operator=(const ScopedMainLogCapture&) = delete;

  // The texts of the lines so far, in order.
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> texts;
    lines.ForEachLine([&](const BufferedLogLine& line) { texts.emplace_back(line.text.Chars()); });
    return texts;
  }

  BufferedLineDevice lines{kLogLevelControl};

 private:
  LogDevice* previous_;
};

}  // namespace keel
