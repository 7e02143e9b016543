// LoggingFileLayer: the wrapper layer, chosen by its name, that records the file calls of the
// process in the log (on FileCallLog).
#pragma once

#include "keel/platform/wrapper_file_layer.h"

namespace keel {

// The logging and timing of each call is not built yet: the layer takes its place in the chain
// and hands every call down unchanged. It is used when the command line names it.
class LoggingFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"CallLog";
  const char16* Name() const override { return kName; }
};

}  // namespace keel
