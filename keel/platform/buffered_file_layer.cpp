/*
 * Decides from two command-line switches whether the layer is used, and logs the outcome either
 * way.
 */
#include "keel/platform/buffered_file_layer.h"

#include "keel/diagnostics/log_formatted.h"
#include "keel/platform/command_line_switches.h"
#include "keel/startup/log_channels.h"

namespace keel {

bool BufferedFileLayer::ShouldUse(FileLayer* /*inner*/, const char16* commandLine) {
  // The disabling switch wins wherever it stands: "-NoFileReadBuffer -FileReadBuffer" gives false.
  const bool use = CommandLineHasSwitch(commandLine, kName) &&
                   !CommandLineHasSwitch(commandLine, kDisablingSwitch);
  if (use) {
    KEEL_LOG(FileCallLog, kLogLevelLog, u"Read buffering of files is on");
  } else {
    KEEL_LOG(FileCallLog, kLogLevelLog, u"Read buffering of files is off");
  }
  return use;
}

}  // namespace keel
