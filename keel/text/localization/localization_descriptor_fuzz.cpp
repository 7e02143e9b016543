// Fuzz target of the localization descriptor reader: any bytes. A descriptor that reads names
// no path (each name empty or one plain component) and writes and reads back the same.
#include <cstddef>
#include <cstdint>

#include "keel/base/log_channels.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/localization/localization_resource_files.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bad files are expected here, not news.
  LocalizationResourceLog.level = 0;
  SystemLog.level = 0;
  MemoryReaderStream reader(data, static_cast<int64>(size));
  LocalizationDescriptor descriptor;
  const WideString path(u"fuzz.locdesc");
  if (!ReadLocalizationDescriptor(descriptor, reader, path)) {
    Require(descriptor.nativeCulture.IsEmpty() && descriptor.resourceName.IsEmpty());
    return 0;
  }
  for (const WideString* name : {&descriptor.nativeCulture, &descriptor.resourceName}) {
    Require(name->IsEmpty() || IsPlainPathComponent(*name));
  }
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  Require(WriteLocalizationDescriptor(descriptor, writer));
  MemoryReaderStream again(bytes);
  LocalizationDescriptor reread;
  Require(ReadLocalizationDescriptor(reread, again, path));
  Require(WideString::Equals(reread.nativeCulture, descriptor.nativeCulture, false));
  Require(WideString::Equals(reread.resourceName, descriptor.resourceName, false));
  return 0;
}
