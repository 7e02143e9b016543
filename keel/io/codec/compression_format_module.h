// CompressionFormatModule: the interface through which a compression format other than the
// built-in ones is served, registered in the ExtensionRegistry under kCompressionFormatFeature.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The feature name under which modules register (ExtensionRegistry::Register with a
// CompressionFormatModule* as the implementation).
inline constexpr const char8* kCompressionFormatFeature = "CompressionFormat";

class CompressionFormatModule {
 public:
  virtual ~CompressionFormatModule() = default;

  virtual const NameValue* GetFormatName(NameValue* scratch) = 0;
  // compressedSize: the capacity on entry, the bytes written on return.
  virtual bool Compress(void* out, int32& compressedSize, const void* in, int32 inSize,
                        int32 compressionData) = 0;
  virtual bool Uncompress(void* out, int32& outSize, const void* in, int32 inSize,
                          int32 compressionData) = 0;
  virtual int32 GetCompressedBound(int32 inSize, int32 compressionData) = 0;
  virtual int32 GetVersion() = 0;
  // A text that identifies the module's output, appended to cache keys.
  virtual WideString* GetKeyText(WideString* out) = 0;
};

}  // namespace keel
