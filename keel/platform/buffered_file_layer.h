// BufferedFileLayer: the wrapper layer, chosen by its name, that puts a read buffer in front
// of every file it opens.
#pragma once

#include "keel/platform/wrapper_file_layer.h"

namespace keel {

// The buffered handles are not built yet: the layer takes its place in the chain and hands
// every call down unchanged. It is used when the command line names it and does not carry
// its disabling switch; the decision goes to FileCallLog.
class BufferedFileLayer final : public WrapperFileLayer {
 public:
  static constexpr const char16* kName = u"FileReadBuffer";
  static constexpr const char16* kDisablingSwitch = u"NoFileReadBuffer";

  const char16* Name() const override { return kName; }
  bool ShouldUse(FileLayer* inner, const char16* commandLine) override;
};

}  // namespace keel
